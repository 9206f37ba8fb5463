// The sessions panel: today's figures, then one block per session row.

import type { ComponentChildren } from 'preact';
import { formatDuration } from './duration_format';
import type { SessionRow } from './session_rows';
import type { WindowModel } from './window_model';
import { formatCount } from './window_format';
import { SESSIONS_REGION_LABEL } from './window_texts';

function Cell({ caption, children }: { caption: string; children?: ComponentChildren }) {
  return (
    <div class="session-cell">
      <div class="cell-caption">{caption}</div>
      <div class="cell-value">{children}</div>
    </div>
  );
}

function BlockHeader({ label, total }: { label: string; total: string }) {
  return (
    <div class="session-header">
      <span class="session-day">{label}</span>
      <span class="session-total">{total}</span>
    </div>
  );
}

function SessionBlock({ row }: { row: SessionRow }) {
  return (
    <div class="session-block">
      {row.dayLabel && <BlockHeader label={row.dayLabel} total={row.totalLabel} />}
      <div class="session-card">
        <Cell caption="Clock In">{row.clockIn}</Cell>
        <Cell caption="Clock Out">{row.clockOut}</Cell>
        <div class="session-cell session-row-total">{row.totalLabel}</div>
      </div>
    </div>
  );
}

export function SessionsPanel({ model }: { model: WindowModel }) {
  const { state } = model.controller;
  return (
    // Focusable so the keyboard can scroll it; the engine does not make scrollers focusable itself.
    <section class="sessions-panel" tabIndex={0} aria-label={SESSIONS_REGION_LABEL}>
      <div class="session-block today-block">
        <BlockHeader label="Today" total={formatDuration(state.workSeconds.value)} />
        <div class="session-card">
          <Cell caption="Active Time">{formatDuration(state.activeSeconds.value)}</Cell>
          <Cell caption="Productivity">{state.productivityPercent.value}%</Cell>
          <div class="session-cell" />
        </div>
        <div class="session-card">
          <Cell caption="Mouse Activity">{formatCount(state.totalMouseMoves.value, model.locale)} moves</Cell>
          <Cell caption="Keyboard Activity">{formatCount(state.totalKeyPresses.value, model.locale)} keys</Cell>
          <div class="session-cell" />
        </div>
      </div>
      {state.sessionRows.value.map((row, index) => (
        <SessionBlock key={index} row={row} />
      ))}
    </section>
  );
}
