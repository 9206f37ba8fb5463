// Limits on what goes into a kept record: the host takes bodies up to 16 KiB, so the two
// texts of unbounded length (a window title, an address) are cut well below that.

export const RECORD_TEXT_LIMIT = 2048;

export function capText(text: string): string {
  return text.length > RECORD_TEXT_LIMIT ? text.slice(0, RECORD_TEXT_LIMIT) : text;
}
