// The one delivery queue: drains the signed-in account's waiting records in the order they
// were made, with that account's token only. What an answer does to a record:
//   2xx                                   delivered, removed from the outbox
//   no answer, 408, 429, 5xx              kept; sending pauses and one probe tries again later
//                                         (backoff from 5 s up to 5 min, with jitter)
//   401                                   kept; sending stops and the agent signs out
//   any other status                      set aside with its status and answer, logged once
// Clock events go one at a time, each after everything made before it has been answered;
// the records between them go a few at a time. A session's clock-in, once delivered, binds
// the session's local id to the backend's, so its waiting records go with the backend's id.

import { computed, effect, signal, type ReadonlySignal } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { ApiClient, RecordAnswer } from './api_client';
import { authorizedHeaders } from './api_headers';
import { backoffDelay } from './backoff';
import type { Clock, TimerHandle } from './clock';
import type { Logger } from './logger';
import type { Outbox } from './outbox';
import { OUTBOX_LIST_LIMIT, type OutboxRecord, type RecordKind } from './outbox_store';
import { buildScreenshotForm } from './screenshot_upload';
import {
  LOG_DELIVERY_FAILED,
  LOG_DELIVERY_PAUSED,
  LOG_DELIVERY_RESUMED,
  LOG_DELIVERY_SIGNED_OUT,
  LOG_RECORD_SET_ASIDE,
  offlineWaitingStatus,
  sendingStatus,
  STATUS_MEMORY_ONLY,
  STATUS_OFFLINE,
} from './texts';

/** Requests in flight at once for records that do not depend on each other. */
export const PIPELINE_DEPTH = 6;
/** A drain of at least this many records shows its progress on the status line. */
export const PROGRESS_MIN_RECORDS = 20;
const PROGRESS_EVERY_MS = 250;

const PATHS: Record<Exclude<RecordKind, 'screenshot'>, string> = {
  clock_in: '/api/agent/clock-in',
  clock_out: '/api/agent/clock-out',
  activity: '/api/agent/activity',
  usage: '/api/agent/usage',
};

/** What an answer (or its absence) means for the record. */
export type Verdict = 'delivered' | 'kept' | 'unauthorized' | 'set_aside';

export function verdictOf(status: number | null): Verdict {
  if (status === null) return 'kept';
  if (status >= 200 && status <= 299) return 'delivered';
  if (status === 401) return 'unauthorized';
  if (status === 408 || status === 429 || status >= 500) return 'kept';
  return 'set_aside';
}

export interface DeliveryPorts {
  state: AgentState;
  outbox: Outbox;
  api: ApiClient;
  clock: Clock;
  logger: Logger;
  random: () => number;
  signOut: () => Promise<void>;
  /** The clock-in of `session` was delivered and the backend gave it `remoteId` (already bound). */
  onClockInDelivered: (account: string, session: string, remoteId: string) => Promise<void>;
  /** At the end of a round that delivered something. */
  onDelivered: () => void;
  /** When nothing waits any more for the account. */
  onDrained: () => void;
}

export interface DeliveryQueue {
  /** New records were committed, or the agent became able to send: send them (not while paused). */
  kick(): void;
  /** The account's waiting records, as last counted. */
  waiting: ReadonlySignal<number>;
  /** The status line's text for delivery, or null when there is nothing to say. */
  status: ReadonlySignal<string | null>;
  dispose(): void;
}

type Outcome = 'continue' | 'pause' | 'unauthorized' | 'stopped';

interface Round {
  account: string;
  token: string;
  generation: number;
}

export function createDeliveryQueue(ports: DeliveryPorts): DeliveryQueue {
  const { state, outbox, api, clock, logger } = ports;
  const waiting = signal(0);
  const paused = signal(false);
  const progress = signal<{ sent: number; total: number } | null>(null);
  let generation = 0;
  let running: Promise<void> | null = null;
  let again = false;
  let attempt = 0;
  let timer: TimerHandle | null = null;
  let resumed = false;

  function current(): Round | null {
    if (!state.isAuthenticated.peek() || !state.authVerified.peek()) return null;
    const account = state.userId.peek();
    const token = state.authToken.peek();
    return account && token ? { account, token, generation } : null;
  }

  function stillCurrent(round: Round): boolean {
    const now = current();
    return now !== null && now.account === round.account && now.token === round.token && round.generation === generation;
  }

  async function recount(): Promise<void> {
    const account = state.isAuthenticated.peek() ? state.userId.peek() : null;
    if (!account) {
      waiting.value = 0;
      return;
    }
    try {
      waiting.value = (await outbox.use((s) => s.summary(account))).waiting;
    } catch (error) {
      logger.error(LOG_DELIVERY_FAILED, error);
    }
  }

  async function send(round: Round, record: OutboxRecord, instance: string): Promise<{ verdict: Verdict; answer: RecordAnswer | null }> {
    const key = `${instance}-${record.id}`;
    const sessionId = record.remote_session ?? record.session;
    let body: Record<string, unknown>;
    try {
      body = JSON.parse(record.body) as Record<string, unknown>;
    } catch (error) {
      return { verdict: 'set_aside', answer: { status: 0, text: `Unreadable record: ${String(error)}` } };
    }
    let answer: RecordAnswer;
    try {
      if (record.kind === 'screenshot') {
        let image: Uint8Array;
        try {
          image = await outbox.use((s) => s.screenshotBytes(record.id));
        } catch (error) {
          return { verdict: 'set_aside', answer: { status: 0, text: `Unreadable screenshot: ${String(error)}` } };
        }
        const form = buildScreenshotForm({ ...(body as Record<string, string>), sessionId }, image);
        answer = await api.sendScreenshotRecord(round.token, form, key);
      } else {
        if (record.kind !== 'clock_in') body.sessionId = sessionId;
        answer = await api.sendRecord(PATHS[record.kind], authorizedHeaders(round.token), body, key);
      }
    } catch {
      return { verdict: 'kept', answer: null };
    }
    return { verdict: verdictOf(answer.status), answer };
  }

  function remoteIdOf(text: string): string | null {
    try {
      const data = (JSON.parse(text) as { data?: { id?: unknown } })?.data;
      const id = data?.id;
      if (typeof id === 'string' && id !== '') return id;
      if (typeof id === 'number' && Number.isFinite(id)) return String(id);
    } catch {
      // A 2xx clock-in without a readable id: delivered, its records keep the local id.
    }
    return null;
  }

  /** Sends `records` (oldest first); returns how the round may go on. */
  async function sendBatch(round: Round, records: OutboxRecord[]): Promise<{ outcome: Outcome; delivered: number }> {
    const instance = await outbox.instanceId();
    let outcome: Outcome = 'continue';
    let deliveredCount = 0;
    const done: number[] = [];
    const inflight = new Set<Promise<void>>();

    const flush = async () => {
      while (done.length > 0) {
        const ids = done.splice(0, OUTBOX_LIST_LIMIT);
        await outbox.use((s) => s.delivered(ids));
      }
    };

    const settle = async (record: OutboxRecord, result: { verdict: Verdict; answer: RecordAnswer | null }) => {
      try {
        switch (result.verdict) {
          case 'delivered': {
            if (record.kind === 'clock_in') {
              const remoteId = remoteIdOf(result.answer?.text ?? '');
              if (remoteId !== null) {
                await outbox.use((s) => s.bindSession(round.account, record.session, remoteId));
                await ports.onClockInDelivered(round.account, record.session, remoteId);
              }
            }
            done.push(record.id);
            deliveredCount += 1;
            bump();
            break;
          }
          case 'kept':
            if (outcome === 'continue') outcome = 'pause';
            break;
          case 'unauthorized':
            outcome = 'unauthorized';
            break;
          case 'set_aside': {
            const status = result.answer?.status ?? 0;
            const text = result.answer?.text ?? '';
            await outbox.use((s) => s.setAside(record.id, status, text));
            logger.warn(LOG_RECORD_SET_ASIDE, `${record.kind} #${record.id}: ${status} ${text.slice(0, 300)}`);
            bump();
            break;
          }
        }
      } catch (error) {
        logger.error(LOG_DELIVERY_FAILED, error);
        if (outcome === 'continue') outcome = 'pause';
      }
    };

    for (const record of records) {
      if (outcome !== 'continue') break;
      if (!stillCurrent(round)) {
        outcome = 'stopped';
        break;
      }
      if (record.kind === 'clock_in' || record.kind === 'clock_out') {
        // Everything made before a clock event is answered first, and the event goes alone.
        await Promise.all(inflight);
        if (outcome !== 'continue') break;
        await flush();
        await settle(record, await send(round, record, instance));
        await flush();
        // A delivered clock-in bound its session: the rest is listed again with the backend's id.
        if (record.kind === 'clock_in') break;
        continue;
      }
      const task: Promise<void> = send(round, record, instance)
        .then((result) => settle(record, result))
        .finally(() => inflight.delete(task));
      inflight.add(task);
      if (inflight.size >= PIPELINE_DEPTH) await Promise.race(inflight);
    }
    await Promise.all(inflight);
    await flush();
    return { outcome, delivered: deliveredCount };
  }

  // Progress reaches the status line at most every PROGRESS_EVERY_MS, not once per record.
  let sentSinceShown = 0;
  let shownAt = 0;
  function bump(): void {
    const p = progress.peek();
    if (!p) return;
    sentSinceShown += 1;
    const now = clock.now();
    if (now - shownAt < PROGRESS_EVERY_MS && p.sent + sentSinceShown < p.total) return;
    progress.value = { sent: Math.min(p.total, p.sent + sentSinceShown), total: p.total };
    sentSinceShown = 0;
    shownAt = now;
  }

  function pause(): void {
    paused.value = true;
    progress.value = null;
    sentSinceShown = 0;
    const wait = backoffDelay(attempt, ports.random);
    attempt += 1;
    logger.warn(LOG_DELIVERY_PAUSED, wait);
    if (timer !== null) clock.clearTimeout(timer);
    timer = clock.setTimeout(() => {
      timer = null;
      void probe();
    }, wait);
  }

  /** One record, alone, to see whether the backend answers again. */
  async function probe(): Promise<void> {
    const round = current();
    if (round === null || running) return;
    running = (async () => {
      try {
        const [first] = await outbox.use((s) => s.list(round.account, 1));
        if (first === undefined) {
          paused.value = false;
          attempt = 0;
          return;
        }
        const { outcome, delivered } = await sendBatch(round, [first]);
        if (outcome === 'pause') return pause();
        if (outcome === 'unauthorized') return await signOutKeeping();
        paused.value = false;
        attempt = 0;
        resumed = true;
        logger.info(LOG_DELIVERY_RESUMED, waiting.peek());
        if (delivered > 0) ports.onDelivered();
        again = true;
      } catch (error) {
        logger.error(LOG_DELIVERY_FAILED, error);
        pause();
      }
    })();
    await finish();
  }

  async function signOutKeeping(): Promise<void> {
    logger.warn(LOG_DELIVERY_SIGNED_OUT, waiting.peek());
    progress.value = null;
    await ports.signOut();
  }

  async function finish(): Promise<void> {
    try {
      await running;
    } finally {
      running = null;
      await recount();
      if (again && !paused.peek()) {
        again = false;
        run();
      }
    }
  }

  /** Sends until nothing waits, the backend stops answering, or the account changes. */
  async function drain(round: Round): Promise<void> {
    let deliveredAny = false;
    try {
      for (;;) {
        if (!stillCurrent(round)) return;
        const records = await outbox.use((s) => s.list(round.account, OUTBOX_LIST_LIMIT));
        if (records.length === 0) {
          progress.value = null;
          sentSinceShown = 0;
          resumed = false;
          ports.onDrained();
          return;
        }
        if (progress.peek() === null && (resumed || records.length >= PROGRESS_MIN_RECORDS)) {
          const total = (await outbox.use((s) => s.summary(round.account))).waiting;
          if (resumed || total >= PROGRESS_MIN_RECORDS) progress.value = { sent: 0, total };
        }
        const { outcome, delivered } = await sendBatch(round, records);
        if (delivered > 0) deliveredAny = true;
        if (outcome === 'pause') return pause();
        if (outcome === 'unauthorized') return await signOutKeeping();
        if (outcome === 'stopped') return;
      }
    } catch (error) {
      logger.error(LOG_DELIVERY_FAILED, error);
      pause();
    } finally {
      if (deliveredAny) ports.onDelivered();
    }
  }

  function run(): void {
    if (paused.peek()) {
      void recount();
      return;
    }
    if (running) {
      again = true;
      return;
    }
    const round = current();
    if (round === null) {
      void recount();
      return;
    }
    again = false;
    running = drain(round);
    void finish();
  }

  function stop(): void {
    generation += 1;
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
    paused.value = false;
    progress.value = null;
    attempt = 0;
    resumed = false;
  }

  // Sending runs while a verified account is signed in; a change of account or token stops it.
  const disposeEffect = effect(() => {
    state.isAuthenticated.value;
    state.authVerified.value;
    state.userId.value;
    state.authToken.value;
    stop();
    queueMicrotask(run);
  });

  const status = computed<string | null>(() => {
    if (!state.isAuthenticated.value) return null;
    if (outbox.memoryOnly.value) return STATUS_MEMORY_ONLY;
    const n = waiting.value;
    if (paused.value || !state.authVerified.value) return n > 0 ? offlineWaitingStatus(n) : STATUS_OFFLINE;
    const p = progress.value;
    return p ? sendingStatus(p.sent, p.total) : null;
  });

  return {
    kick: run,
    waiting,
    status,
    dispose() {
      disposeEffect();
      stop();
    },
  };
}
