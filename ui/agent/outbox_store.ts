// The outbox: every record the agent makes is committed here before its first send, and
// stays until the backend has taken it. The host keeps it in a file (the outbox commands);
// this module types those commands for the page.

import { BRIDGE_MISSING, type Invoke, toBytes } from './native_bridge';

export type RecordKind = 'clock_in' | 'clock_out' | 'activity' | 'usage' | 'screenshot';

/** A waiting record as listed; screenshot bytes are fetched apart. */
export interface OutboxRecord {
  id: number;
  kind: RecordKind;
  /** The page's session id the record was made under. */
  session: string;
  /** The backend's id bound to `session`, once its clock-in was delivered. */
  remote_session: string | null;
  /** The JSON text of the request body (for a screenshot: the form's text fields). */
  body: string;
  created_at: number;
}

export interface OutboxSummary {
  waiting: number;
  set_aside: number;
  screenshot_bytes: number;
}

/** The outbox commands, one method each. */
export interface OutboxStore {
  add(account: string, kind: Exclude<RecordKind, 'screenshot'>, session: string, body: string, createdAt: number): Promise<number>;
  /** The host captures the screen itself and commits the image with the fields. */
  addScreenshot(account: string, session: string, body: string, createdAt: number): Promise<{ id: number; size: number }>;
  list(account: string, limit: number): Promise<OutboxRecord[]>;
  screenshotBytes(id: number): Promise<Uint8Array>;
  delivered(ids: readonly number[]): Promise<void>;
  setAside(id: number, status: number, answer: string): Promise<void>;
  bindSession(account: string, session: string, remoteSession: string): Promise<void>;
  summary(account: string): Promise<OutboxSummary>;
  getState(key: string): Promise<string | null>;
  setState(key: string, value: string | null): Promise<void>;
}

/** The host's error prefix when the file cannot be used (disk full, read-only folder, …). */
export const LOCAL_STORE_UNAVAILABLE_PREFIX = 'Local store unavailable: ';

/** Limits of the commands, as the host enforces them. */
export const OUTBOX_BODY_LIMIT = 16 * 1024;
export const OUTBOX_LIST_LIMIT = 500;
export const OUTBOX_ANSWER_LIMIT = 4 * 1024;

/**
 * Whether a failed command says the store itself cannot be used (rather than that the page
 * gave it a bad argument): the host's own prefix, a page outside the host, or a host without
 * the outbox commands.
 */
export function isStoreUnavailable(error: unknown): boolean {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  return (
    text.startsWith(LOCAL_STORE_UNAVAILABLE_PREFIX) ||
    text === BRIDGE_MISSING ||
    /^Command (outbox_|local_state_)\S* not found$/.test(text)
  );
}

function num(value: unknown, what: string): number {
  if (typeof value !== 'number' || !Number.isSafeInteger(value)) throw new Error(`Expected ${what} from the host`);
  return value;
}

function toRecord(value: unknown): OutboxRecord {
  if (value === null || typeof value !== 'object') throw new Error('Expected an outbox record from the host');
  const r = value as Record<string, unknown>;
  if (typeof r.kind !== 'string' || typeof r.session !== 'string' || typeof r.body !== 'string') {
    throw new Error('Expected an outbox record from the host');
  }
  return {
    id: num(r.id, 'a record id'),
    kind: r.kind as RecordKind,
    session: r.session,
    remote_session: typeof r.remote_session === 'string' ? r.remote_session : null,
    body: r.body,
    created_at: num(r.created_at, 'a record time'),
  };
}

/** The outbox commands of the host. */
export class NativeOutboxStore implements OutboxStore {
  constructor(private readonly invoke: Invoke) {}

  async add(account: string, kind: RecordKind, session: string, body: string, createdAt: number): Promise<number> {
    const reply = (await this.invoke('outbox_add', { account, kind, session, body, created_at: createdAt })) as { id?: unknown };
    return num(reply?.id, 'a record id');
  }

  async addScreenshot(account: string, session: string, body: string, createdAt: number): Promise<{ id: number; size: number }> {
    const reply = (await this.invoke('outbox_add_screenshot', { account, session, body, created_at: createdAt })) as {
      id?: unknown;
      size?: unknown;
    };
    return { id: num(reply?.id, 'a record id'), size: num(reply?.size, 'a size') };
  }

  async list(account: string, limit: number): Promise<OutboxRecord[]> {
    const reply = await this.invoke('outbox_list', { account, limit });
    if (!Array.isArray(reply)) throw new Error('Expected a list of records from the host');
    return reply.map(toRecord);
  }

  async screenshotBytes(id: number): Promise<Uint8Array> {
    return toBytes(await this.invoke('outbox_screenshot_bytes', { id }));
  }

  async delivered(ids: readonly number[]): Promise<void> {
    await this.invoke('outbox_delivered', { ids: [...ids] });
  }

  async setAside(id: number, status: number, answer: string): Promise<void> {
    await this.invoke('outbox_set_aside', { id, status, answer: answer.slice(0, OUTBOX_ANSWER_LIMIT) });
  }

  async bindSession(account: string, session: string, remoteSession: string): Promise<void> {
    await this.invoke('outbox_bind_session', { account, session, remote_session: remoteSession });
  }

  async summary(account: string): Promise<OutboxSummary> {
    const r = (await this.invoke('outbox_summary', { account })) as Record<string, unknown>;
    return {
      waiting: num(r?.waiting, 'a count'),
      set_aside: num(r?.set_aside, 'a count'),
      screenshot_bytes: num(r?.screenshot_bytes, 'a size'),
    };
  }

  async getState(key: string): Promise<string | null> {
    const value = await this.invoke('local_state_get', { key });
    return typeof value === 'string' ? value : null;
  }

  async setState(key: string, value: string | null): Promise<void> {
    await this.invoke('local_state_set', { key, value });
  }
}
