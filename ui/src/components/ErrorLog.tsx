import { CloseIcon } from './icons';
import type { ErrorLogProps } from './props';

export function ErrorLog({ error, onDismiss }: ErrorLogProps) {
  if (error === null || error === '') return null;
  return (
    <div class="error-log">
      <div class="error-log-header">
        <span>Compilation Error</span>
        <button type="button" class="btn btn-icon btn-small" aria-label="Dismiss" onClick={onDismiss}>
          <CloseIcon />
        </button>
      </div>
      <pre class="error-log-body">{error}</pre>
    </div>
  );
}
