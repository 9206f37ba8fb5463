// The three header sets of backend requests.

export type HeaderSet = Readonly<Record<string, string>>;

export const PLAIN_JSON_HEADERS: HeaderSet = Object.freeze({ 'Content-Type': 'application/json' });

export function authorizedHeaders(token: string): HeaderSet {
  return Object.freeze({ Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' });
}

/** Authorization only: the HTTP client supplies the multipart content type and boundary. */
export function uploadHeaders(token: string): HeaderSet {
  return Object.freeze({ Authorization: `Bearer ${token}` });
}
