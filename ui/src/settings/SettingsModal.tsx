// The settings dialog: enter, show, test, save and remove the recognition service's key.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  deleteApiKey,
  errorText as rejectionText,
  isNoKeyStored,
  loadApiKey,
  saveApiKey,
  testApiKey,
} from '../ipc';
import { CloseIcon, ICON_BUTTON_PX } from '../components/icons';
import type { SettingsModalProps } from '../components/props';

interface TestResult {
  ok: boolean;
  msg: string;
}

export const SAVED_TEXT = 'API key saved to keychain.';
export const SAVED_CLOSE_DELAY_MS = 800;

export function SettingsModal({ onClose, onSaved }: SettingsModalProps) {
  const [keyText, setKeyText] = useState('');
  const [loading, setLoading] = useState(true);
  const [showKey, setShowKey] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<TestResult | null>(null);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);

  // The timers read the latest callbacks, not the ones of the render that started them.
  const callbacks = useRef({ onClose, onSaved });
  callbacks.current = { onClose, onSaved };
  const mounted = useRef(true);
  const closeTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  // A drag that starts in the field and ends over the overlay is not a click on the overlay.
  const pressedOnOverlay = useRef(false);
  const releasedOnOverlay = useRef(false);

  useEffect(() => {
    mounted.current = true;
    loadApiKey().then(
      (key) => {
        if (!mounted.current) return;
        setKeyText(key);
        setLoading(false);
      },
      (reason) => {
        if (!mounted.current) return;
        // No key stored: the empty field says so. A store that fails says why.
        if (!isNoKeyStored(reason)) setErrorText(rejectionText(reason));
        setLoading(false);
      },
    );
    const timers = closeTimers.current;
    return () => {
      // A closed dialog neither resumes an image nor closes a dialog opened after it.
      mounted.current = false;
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, []);

  const trimmed = keyText.trim();
  // The input typings put text and password fields in different unions; one field is both.
  const fieldType = (showKey ? 'text' : 'password') as 'text';

  const test = () => {
    const key = trimmed;
    setTestResult(null);
    setErrorText(null);
    setTesting(true);
    testApiKey(key).then(
      () => {
        if (!mounted.current) return;
        setTestResult({ ok: true, msg: `Key works. Length: ${key.length} chars.` });
        setTesting(false);
      },
      (reason) => {
        if (!mounted.current) return;
        setTestResult({ ok: false, msg: `${rejectionText(reason)} (length: ${key.length})` });
        setTesting(false);
      },
    );
  };

  const save = () => {
    setErrorText(null);
    saveApiKey(trimmed).then(
      () => {
        if (!mounted.current) return;
        setSaved(true);
        const timer = setTimeout(() => {
          closeTimers.current.delete(timer);
          setSaved(false);
          callbacks.current.onSaved?.();
          callbacks.current.onClose();
        }, SAVED_CLOSE_DELAY_MS);
        closeTimers.current.add(timer);
      },
      (reason) => {
        if (mounted.current) setErrorText(rejectionText(reason));
      },
    );
  };

  const remove = () => {
    setErrorText(null);
    deleteApiKey().then(
      () => {
        if (mounted.current) setKeyText('');
      },
      (reason) => {
        if (mounted.current) setErrorText(rejectionText(reason));
      },
    );
  };

  const onOverlayPress = (e: MouseEvent) => {
    pressedOnOverlay.current = e.target === e.currentTarget;
  };
  const onOverlayRelease = (e: MouseEvent) => {
    releasedOnOverlay.current = e.target === e.currentTarget;
  };
  const onOverlayClick = (e: MouseEvent) => {
    const onOverlay = pressedOnOverlay.current && releasedOnOverlay.current && e.target === e.currentTarget;
    pressedOnOverlay.current = false;
    releasedOnOverlay.current = false;
    if (onOverlay) onClose();
  };

  return (
    <div
      class="modal-overlay"
      onMouseDown={onOverlayPress}
      onMouseUp={onOverlayRelease}
      onClick={onOverlayClick}
    >
      <div
        class="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        onClick={(e) => e.stopPropagation()}
      >
        <div class="modal-header">
          <h2 id="settings-title">Settings</h2>
          <button class="btn btn-icon" aria-label="Close" onClick={onClose}>
            <CloseIcon size={ICON_BUTTON_PX} />
          </button>
        </div>
        <div class="modal-body">
          <div class="form-group">
            <label for="api-key">Anthropic API Key</label>
            <p class="form-hint">
              Stored securely in your OS keychain. Required for handwriting-to-LaTeX translation.
            </p>
            {loading ? (
              <div class="form-loading">Loading...</div>
            ) : (
              <div style={{ display: 'flex', gap: '8px' }}>
                <input
                  id="api-key"
                  class="form-input"
                  type={fieldType}
                  value={keyText}
                  onInput={(e) => setKeyText(e.currentTarget.value)}
                  placeholder="sk-ant-..."
                  autocomplete="off"
                  spellcheck={false}
                  style={{ flex: 1 }}
                />
                <button
                  type="button"
                  class="btn btn-secondary"
                  title={showKey ? 'Hide key' : 'Show key'}
                  onClick={() => setShowKey(!showKey)}
                >
                  {showKey ? 'Hide' : 'Show'}
                </button>
                <button
                  type="button"
                  class="btn btn-secondary"
                  disabled={trimmed === '' || testing}
                  onClick={test}
                >
                  {testing ? 'Testing...' : 'Test'}
                </button>
              </div>
            )}
          </div>
          {errorText !== null && <div class="error-banner">{errorText}</div>}
          {saved && <div class="success-banner">{SAVED_TEXT}</div>}
          {testResult !== null && (
            <div class={testResult.ok ? 'success-banner' : 'error-banner'}>{testResult.msg}</div>
          )}
        </div>
        <div class="modal-footer">
          <button class="btn btn-danger" disabled={keyText === ''} onClick={remove}>
            Remove Key
          </button>
          <div style={{ flex: 1 }} />
          <button class="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button class="btn btn-primary" disabled={trimmed === ''} onClick={save}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
