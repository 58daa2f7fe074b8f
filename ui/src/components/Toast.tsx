export const TOAST_MS = 3000;
export const FAILURE_TOAST_MS = 5000;

// Kept in place while its text changes, so a replacing toast does not run the entrance again.
export function Toast({ text }: { text: string | null }) {
  if (text === null || text === '') return null;
  return (
    <div class="toast" role="status">
      {text}
    </div>
  );
}
