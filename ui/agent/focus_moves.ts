// Keyboard focus rules the screens share: which controls Tab reaches, the Tab
// trap of a modal panel, and whether focus has been lost (its control went
// away or was disabled under it), in which case the screen places it again.

const TABBABLE = 'button, input, select, textarea, a[href], [tabindex]';

/** Controls inside `container` that Tab reaches, in document order. */
export function tabbableIn(container: ParentNode): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !el.closest('[inert], [hidden]'),
  );
}

/**
 * Keeps Tab and Shift+Tab inside `container`: past either end, focus wraps to
 * the other; from outside it enters at the matching end. Returns true when it
 * moved focus itself (the engine's own move is then cancelled).
 */
export function trapTab(event: KeyboardEvent, container: HTMLElement): boolean {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return false;
  const items = tabbableIn(container);
  const active = container.ownerDocument.activeElement;
  const inside = active !== null && container.contains(active);
  let target: HTMLElement | undefined;
  if (items.length === 0) target = container;
  else if (event.shiftKey && (!inside || active === items[0])) target = items[items.length - 1];
  else if (!event.shiftKey && (!inside || active === items[items.length - 1])) target = items[0];
  if (!target) return false;
  event.preventDefault();
  target.focus();
  return true;
}

/** True when no control holds focus: it was removed or disabled, or focus sits on the page itself. */
export function isFocusLost(doc: Document): boolean {
  const active = doc.activeElement;
  if (!active || active === doc.body || active === doc.documentElement || !active.isConnected) return true;
  return (active as HTMLButtonElement).disabled === true;
}
