// The bottom bar's two diagnostic lines (kept hidden by the style sheet).

import type { AgentLocation } from './location_lookup';
import { DIAG_NOT_AVAILABLE } from './texts';

export function lastSentLine(mouseMoves: number, keyPresses: number, counterSource: string): string {
  return `Last sent: mouse ${mouseMoves} | keys ${keyPresses} | source ${counterSource}`;
}

function degrees(value: number | undefined): string {
  return value === undefined ? DIAG_NOT_AVAILABLE : value.toFixed(4);
}

/** Only shown once a location has been set. */
export function locationLine(location: AgentLocation): string {
  const source = location.source ? location.source.toUpperCase() : DIAG_NOT_AVAILABLE;
  return `Loc: ${source} | ${degrees(location.lat)}, ${degrees(location.lng)}`;
}
