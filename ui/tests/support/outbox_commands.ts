import type { MemoryOutbox } from '../../agent/memory_outbox';

/** The outbox commands answered by a MemoryOutbox, as the host's bridge would (for tests). */
export function memoryOutboxCommands(store: MemoryOutbox): (cmd: string, args: Record<string, unknown>) => Promise<unknown> | undefined {
  const a = (args: Record<string, unknown>, key: string) => args[key] as never;
  return (cmd, args) => {
    switch (cmd) {
      case 'outbox_add':
        return store.add(a(args, 'account'), a(args, 'kind'), a(args, 'session'), a(args, 'body'), a(args, 'created_at')).then((id) => ({ id }));
      case 'outbox_add_screenshot':
        return store.addScreenshot(a(args, 'account'), a(args, 'session'), a(args, 'body'), a(args, 'created_at'));
      case 'outbox_list':
        return store.list(a(args, 'account'), a(args, 'limit'));
      case 'outbox_screenshot_bytes':
        return store.screenshotBytes(a(args, 'id')).then((bytes) => [...bytes]);
      case 'outbox_delivered':
        return store.delivered(a(args, 'ids')).then(() => null);
      case 'outbox_set_aside':
        return store.setAside(a(args, 'id'), a(args, 'status'), a(args, 'answer')).then(() => null);
      case 'outbox_bind_session':
        return store.bindSession(a(args, 'account'), a(args, 'session'), a(args, 'remote_session')).then(() => null);
      case 'outbox_summary':
        return store.summary(a(args, 'account'));
      case 'local_state_get':
        return store.getState(a(args, 'key'));
      case 'local_state_set':
        return store.setState(a(args, 'key'), a(args, 'value')).then(() => null);
      default:
        return undefined;
    }
  };
}
