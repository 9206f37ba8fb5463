// Backend answers by status and body kind, for tables of cases that share one path.

export type BodyKind = 'json' | 'html' | 'empty';

export const BODY_KINDS: readonly BodyKind[] = ['json', 'html', 'empty'];

/** An answer with `status`; a JSON one carries the envelope with `data` (success exactly when 2xx). */
export function answer(status: number, kind: BodyKind, data: unknown = null): Response {
  if (kind === 'empty') return new Response(null, { status });
  if (kind === 'html') {
    return new Response(`<html><body><h1>${status}</h1></body></html>`, { status, headers: { 'Content-Type': 'text/html' } });
  }
  const ok = status >= 200 && status < 300;
  return new Response(JSON.stringify({ success: ok, data: ok ? data : null, message: ok ? 'OK' : `Status ${status}` }), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

/** Every status with every body kind, as [status, kind] rows. */
export function statusTable(statuses: readonly number[], kinds: readonly BodyKind[] = BODY_KINDS): Array<[number, BodyKind]> {
  return statuses.flatMap((status) => kinds.map((kind): [number, BodyKind] => [status, kind]));
}
