// The page's way into the outbox: records are committed one after another in the order
// they were made (a clock-in waiting for its position keeps its place ahead of the
// records that follow it), and when the host's file cannot be used the page carries on
// with an outbox in memory and says so.

import { signal, type ReadonlySignal } from '@preact/signals-core';
import type { Logger } from './logger';
import { MemoryOutbox } from './memory_outbox';
import { isStoreUnavailable, type OutboxStore, type RecordKind } from './outbox_store';
import { LOG_STORE_UNAVAILABLE } from './texts';

/** The local-state key of this file's random instance id (idempotency keys are made from it). */
export const INSTANCE_KEY = 'outbox_instance';

export interface Outbox {
  /** True once the page keeps its records in memory only. */
  readonly memoryOnly: ReadonlySignal<boolean>;
  /** The store in use (the host's, or the page's memory after a failure). */
  store(): OutboxStore;
  /**
   * Commits a record after every record asked for before it. `body` may be a promise (a
   * clock-in waiting for its position): the records after it wait for it.
   */
  record(
    account: string,
    kind: Exclude<RecordKind, 'screenshot'>,
    session: string,
    body: unknown | Promise<unknown>,
    createdAt: number,
  ): Promise<number>;
  /** Captures and commits a screenshot with its form fields, in turn with the other records. */
  recordScreenshot(account: string, session: string, fields: Record<string, string>, createdAt: number): Promise<number>;
  /** Runs `op` on the store in use; a store failure moves the page to memory and runs it there. */
  use<T>(op: (store: OutboxStore) => Promise<T>): Promise<T>;
  /** A prefix that no other outbox file or memory store shares, for idempotency keys. */
  instanceId(): Promise<string>;
}

export interface OutboxPorts {
  native: OutboxStore;
  capture: () => Promise<Uint8Array>;
  logger: Logger;
  newUuid: () => string;
  now: () => number;
}

export function createOutbox(ports: OutboxPorts): Outbox {
  const memoryOnly = signal(false);
  let current: OutboxStore = ports.native;
  let instance: { store: OutboxStore; id: Promise<string> } | null = null;
  let chain: Promise<unknown> = Promise.resolve();

  function fallBack(error: unknown): void {
    if (memoryOnly.peek()) return;
    ports.logger.error(LOG_STORE_UNAVAILABLE, error);
    current = new MemoryOutbox({ capture: ports.capture, now: ports.now });
    memoryOnly.value = true;
  }

  async function use<T>(op: (store: OutboxStore) => Promise<T>): Promise<T> {
    const store = current;
    try {
      return await op(store);
    } catch (first) {
      if (store === current && !(store instanceof MemoryOutbox) && isStoreUnavailable(first)) {
        // A damaged file is set aside by the host and the next call works on a new one: try once more.
        try {
          return await op(store);
        } catch (second) {
          if (store === current && isStoreUnavailable(second)) fallBack(second);
          else if (store === current) throw second;
        }
      }
      if (current !== store) return op(current);
      throw first;
    }
  }

  function inTurn<T>(task: () => Promise<T>): Promise<T> {
    const run = chain.then(task, task);
    chain = run.catch(() => undefined);
    return run;
  }

  return {
    memoryOnly,
    store: () => current,
    use,
    record(account, kind, session, body, createdAt) {
      return inTurn(async () => {
        const text = JSON.stringify(await body);
        return use((s) => s.add(account, kind, session, text, createdAt));
      });
    },
    recordScreenshot(account, session, fields, createdAt) {
      return inTurn(async () => {
        const text = JSON.stringify(fields);
        return (await use((s) => s.addScreenshot(account, session, text, createdAt))).id;
      });
    },
    instanceId() {
      const store = current;
      if (instance?.store !== store) {
        const id = (async () => {
          if (store instanceof MemoryOutbox) return ports.newUuid();
          try {
            const kept = await store.getState(INSTANCE_KEY);
            if (kept) return kept;
            const made = ports.newUuid();
            await store.setState(INSTANCE_KEY, made);
            return made;
          } catch {
            // Without a kept id the keys stay unique for this window's life at least.
            return ports.newUuid();
          }
        })();
        instance = { store, id };
      }
      return instance.id;
    },
  };
}
