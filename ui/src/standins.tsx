// A plain stand-in for the settings dialog, with the properties App hands the real one.
import { CloseIcon } from './components/icons';
import type { SettingsModalProps } from './components/props';

export type { SettingsModalProps };

export function SettingsModal({ onClose }: SettingsModalProps) {
  return (
    <div class="modal-overlay" onClick={onClose}>
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby="settings-title" onClick={(e) => e.stopPropagation()}>
        <div class="modal-header">
          <h2 id="settings-title">Settings</h2>
          <button type="button" class="btn btn-icon" aria-label="Close" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div class="modal-body">
          <div class="form-group">
            <label>Anthropic API Key</label>
            <p class="form-hint">Stored securely in your OS keychain. Required for handwriting-to-LaTeX translation.</p>
            <div class="form-loading">Loading...</div>
          </div>
        </div>
        <div class="modal-footer">
          <button type="button" class="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
