// The outbox in the page's memory: what the page falls back to when the host's file cannot
// be used (disk full, read-only folder), and the tests' stand-in for the host's commands.
// It follows the command contract: ids in the order records were made, waiting records of
// one account oldest first, session bindings, set-aside records never listed again, the
// 30-day bound and a cap on screenshot bytes (smaller here: it lives in the page's heap).

import {
  OUTBOX_ANSWER_LIMIT,
  OUTBOX_BODY_LIMIT,
  OUTBOX_LIST_LIMIT,
  type OutboxRecord,
  type OutboxStore,
  type OutboxSummary,
  type RecordKind,
} from './outbox_store';

export const RECORD_MAX_AGE_MS = 30 * 24 * 3600 * 1000;
export const MEMORY_SCREENSHOT_BYTES_CAP = 64 * 1024 * 1024;

interface Row {
  id: number;
  account: string;
  kind: RecordKind;
  session: string;
  body: string;
  createdAt: number;
  image: Uint8Array | null;
  setAside: { status: number; answer: string } | null;
}

function check(ok: boolean, text: string): void {
  if (!ok) throw text;
}

function checkText(value: unknown, name: string, max: number): void {
  check(typeof value === 'string' && value.length >= 1 && value.length <= max, `invalid args \`${name}\``);
}

const ADD_KINDS: ReadonlySet<string> = new Set(['clock_in', 'clock_out', 'activity', 'usage']);

export interface MemoryOutboxOptions {
  /** Takes the screenshot that `addScreenshot` keeps. */
  capture: () => Promise<Uint8Array>;
  now?: () => number;
  screenshotBytesCap?: number;
}

export class MemoryOutbox implements OutboxStore {
  private nextId = 1;
  private readonly rows = new Map<number, Row>();
  private readonly bindings = new Map<string, string>();
  private readonly state = new Map<string, string>();
  private readonly now: () => number;
  private readonly cap: number;

  constructor(private readonly options: MemoryOutboxOptions) {
    this.now = options.now ?? (() => Date.now());
    this.cap = options.screenshotBytesCap ?? MEMORY_SCREENSHOT_BYTES_CAP;
  }

  private insert(row: Omit<Row, 'id'>): number {
    const id = this.nextId++;
    this.rows.set(id, { ...row, id });
    this.enforceBounds();
    return id;
  }

  /** Drops records older than 30 days, then the oldest screenshots while over the cap. */
  private enforceBounds(): void {
    const oldest = this.now() - RECORD_MAX_AGE_MS;
    for (const [id, row] of this.rows) if (row.createdAt < oldest) this.rows.delete(id);
    let bytes = 0;
    for (const row of this.rows.values()) bytes += row.image?.length ?? 0;
    for (const row of [...this.rows.values()].sort((a, b) => a.id - b.id)) {
      if (bytes <= this.cap) break;
      if (row.image === null) continue;
      bytes -= row.image.length;
      this.rows.delete(row.id);
    }
  }

  private checkAdd(account: string, session: string, body: string, createdAt: number): void {
    checkText(account, 'account', 128);
    checkText(session, 'session', 64);
    check(typeof body === 'string' && new TextEncoder().encode(body).length <= OUTBOX_BODY_LIMIT, 'invalid args `body`');
    check(Number.isSafeInteger(createdAt), 'invalid args `created_at`');
  }

  async add(account: string, kind: RecordKind, session: string, body: string, createdAt: number): Promise<number> {
    check(ADD_KINDS.has(kind), 'invalid args `kind`');
    this.checkAdd(account, session, body, createdAt);
    return this.insert({ account, kind, session, body, createdAt, image: null, setAside: null });
  }

  async addScreenshot(account: string, session: string, body: string, createdAt: number): Promise<{ id: number; size: number }> {
    this.checkAdd(account, session, body, createdAt);
    const image = await this.options.capture();
    const id = this.insert({ account, kind: 'screenshot', session, body, createdAt, image, setAside: null });
    return { id, size: image.length };
  }

  async list(account: string, limit: number): Promise<OutboxRecord[]> {
    checkText(account, 'account', 128);
    check(Number.isSafeInteger(limit) && limit >= 1 && limit <= OUTBOX_LIST_LIMIT, 'invalid args `limit`');
    const out: OutboxRecord[] = [];
    for (const row of [...this.rows.values()].sort((a, b) => a.id - b.id)) {
      if (out.length >= limit) break;
      if (row.account !== account || row.setAside !== null) continue;
      out.push({
        id: row.id,
        kind: row.kind,
        session: row.session,
        remote_session: this.bindings.get(`${account}\n${row.session}`) ?? null,
        body: row.body,
        created_at: row.createdAt,
      });
    }
    return out;
  }

  async screenshotBytes(id: number): Promise<Uint8Array> {
    const row = this.rows.get(id);
    if (!row || row.image === null || row.setAside !== null) throw 'No waiting screenshot with this id';
    return row.image;
  }

  async delivered(ids: readonly number[]): Promise<void> {
    check(Array.isArray(ids) && ids.length >= 1 && ids.length <= OUTBOX_LIST_LIMIT, 'invalid args `ids`');
    for (const id of ids) this.rows.delete(id);
  }

  async setAside(id: number, status: number, answer: string): Promise<void> {
    check(Number.isSafeInteger(status), 'invalid args `status`');
    const row = this.rows.get(id);
    if (row) row.setAside = { status, answer: answer.slice(0, OUTBOX_ANSWER_LIMIT) };
  }

  async bindSession(account: string, session: string, remoteSession: string): Promise<void> {
    checkText(account, 'account', 128);
    checkText(session, 'session', 64);
    checkText(remoteSession, 'remote_session', 128);
    this.bindings.set(`${account}\n${session}`, remoteSession);
  }

  async summary(account: string): Promise<OutboxSummary> {
    checkText(account, 'account', 128);
    let waiting = 0;
    let setAside = 0;
    let bytes = 0;
    for (const row of this.rows.values()) {
      bytes += row.image?.length ?? 0;
      if (row.setAside !== null) setAside += 1;
      else if (row.account === account) waiting += 1;
    }
    return { waiting, set_aside: setAside, screenshot_bytes: bytes };
  }

  async getState(key: string): Promise<string | null> {
    check(typeof key === 'string' && /^[a-z0-9_]{1,64}$/.test(key), 'invalid args `key`');
    return this.state.get(key) ?? null;
  }

  async setState(key: string, value: string | null): Promise<void> {
    check(typeof key === 'string' && /^[a-z0-9_]{1,64}$/.test(key), 'invalid args `key`');
    if (value === null) this.state.delete(key);
    else {
      check(typeof value === 'string' && value.length <= OUTBOX_BODY_LIMIT, 'invalid args `value`');
      this.state.set(key, value);
    }
  }

  /** Records set aside so far (for inspection). */
  setAsideRecords(): Array<{ id: number; kind: RecordKind; status: number; answer: string }> {
    return [...this.rows.values()]
      .filter((r) => r.setAside !== null)
      .map((r) => ({ id: r.id, kind: r.kind, status: r.setAside!.status, answer: r.setAside!.answer }));
  }
}
