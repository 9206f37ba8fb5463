// Strict checks of request bodies and query strings. Each check returns an
// error message for the 400 answer, or null when the input is acceptable.

const ISO_UTC_MS = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export function isIsoTime(value) {
  if (typeof value !== 'string' || !ISO_UTC_MS.test(value)) return false;
  const t = Date.parse(value);
  // Round-tripping rejects dates such as 2026-02-30 that Date.parse rolls over.
  return Number.isFinite(t) && new Date(t).toISOString() === value;
}

export const isUuid = (value) => typeof value === 'string' && UUID.test(value);

const TYPES = {
  text: (v) => (typeof v === 'string' ? null : 'must be a text'),
  nonEmptyText: (v) => (typeof v !== 'string' ? 'must be a text' : v.length === 0 ? 'must not be empty' : null),
  time: (v) =>
    isIsoTime(v) ? null : 'must be an ISO 8601 UTC time with milliseconds (YYYY-MM-DDTHH:MM:SS.mmmZ)',
  uuid: (v) => (isUuid(v) ? null : 'must be a lower-case UUID text'),
  count: (v) => (Number.isSafeInteger(v) && v >= 0 ? null : 'must be a whole number, 0 or more'),
  object: (v) => (v !== null && typeof v === 'object' && !Array.isArray(v) ? null : 'must be an object'),
  array: (v) => (Array.isArray(v) ? null : 'must be a list'),
  bool: (v) => (typeof v === 'boolean' ? null : 'must be true or false'),
  latitude: (v) =>
    typeof v === 'number' && Number.isFinite(v) && v >= -90 && v <= 90 ? null : 'must be a number from -90 to 90',
  longitude: (v) =>
    typeof v === 'number' && Number.isFinite(v) && v >= -180 && v <= 180 ? null : 'must be a number from -180 to 180',
};

// fields: { name: { type, optional?, oneOf?, check? } }
export function checkObject(body, fields, what = 'body') {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return `The ${what} must be a JSON object`;
  for (const key of Object.keys(body)) {
    if (!Object.hasOwn(fields, key)) return `Unexpected field \`${key}\` in the ${what}`;
  }
  for (const [name, rule] of Object.entries(fields)) {
    if (!Object.hasOwn(body, name)) {
      if (rule.optional) continue;
      return `Missing field \`${name}\``;
    }
    const value = body[name];
    if (value === null) {
      return rule.optional
        ? `Field \`${name}\` must be left out when it has no value, not sent as null`
        : `Field \`${name}\` must not be null`;
    }
    const typeError = TYPES[rule.type](value);
    if (typeError) return `Field \`${name}\` ${typeError}`;
    if (rule.oneOf && !rule.oneOf.includes(value)) {
      return `Field \`${name}\` must be one of ${rule.oneOf.map((v) => JSON.stringify(v)).join(', ')}`;
    }
    const extra = rule.check?.(value, body);
    if (extra) return `Field \`${name}\` ${extra}`;
  }
  return null;
}

// Query strings must carry exactly the given keys, once each, in this order,
// encoded as an HTML form encodes them (so the colons of a time become %3A).
export function checkQuery(rawQuery, keys, types) {
  const params = new URLSearchParams(rawQuery);
  const got = [...params.keys()];
  if (got.length !== keys.length || got.some((k, i) => k !== keys[i])) {
    return `The query must have exactly the keys ${keys.join(', ')} in this order; got ${got.length ? got.join(', ') : 'none'}`;
  }
  if (params.toString() !== rawQuery) {
    return 'The query is not form-encoded (expected ' + params.toString() + ')';
  }
  const values = Object.fromEntries(params);
  for (const key of keys) {
    const error = TYPES[types[key]](values[key]);
    if (error) return `Query key \`${key}\` ${error}`;
  }
  return { values };
}
