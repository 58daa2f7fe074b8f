import type { TargetedPointerEvent } from 'preact';

// Neither pane becomes narrower than this while the divider is dragged.
export const MIN_PANE_PX = 240;

// The editor pane's share of the width beside the divider, kept within the minimum widths.
export function splitShare(pointerX: number, paneLeft: number, paneWidth: number, dividerWidth: number): number {
  const room = paneWidth - dividerWidth;
  if (room <= 2 * MIN_PANE_PX) return 0.5;
  const left = Math.min(Math.max(pointerX - paneLeft - dividerWidth / 2, MIN_PANE_PX), room - MIN_PANE_PX);
  return left / room;
}

export function Divider({ onResize }: { onResize: (share: number) => void }) {
  const onPointerDown = (down: TargetedPointerEvent<HTMLDivElement>) => {
    if (down.button !== 0) return;
    const divider = down.currentTarget;
    const pane = divider.parentElement;
    if (!pane) return;
    // No text selection while dragging, and the moves keep coming when the pointer leaves the bar.
    down.preventDefault();
    divider.setPointerCapture?.(down.pointerId);
    const move = (e: PointerEvent) => {
      const box = pane.getBoundingClientRect();
      onResize(splitShare(e.clientX, box.left, box.width, divider.getBoundingClientRect().width));
    };
    const end = () => {
      divider.removeEventListener('pointermove', move);
      divider.removeEventListener('pointerup', end);
      divider.removeEventListener('pointercancel', end);
    };
    divider.addEventListener('pointermove', move);
    divider.addEventListener('pointerup', end);
    divider.addEventListener('pointercancel', end);
  };
  return <div class="divider" role="separator" aria-orientation="vertical" onPointerDown={onPointerDown} />;
}
