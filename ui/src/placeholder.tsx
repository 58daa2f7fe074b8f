// Shown until the editor view lands.
export function Placeholder() {
  return (
    <main class="placeholder">
      <h1>Pendrake</h1>
      <p>The LaTeX editor loads here.</p>
    </main>
  );
}
