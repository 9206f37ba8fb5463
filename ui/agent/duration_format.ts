import { DURATION_UNIT } from './texts';

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** Whole seconds as HH:MM:SS h (hours may have more than two digits); 3725 gives "01:02:05 h". */
export function formatDuration(totalSeconds: number): string {
  const seconds = Math.max(0, Math.floor(Number.isFinite(totalSeconds) ? totalSeconds : 0));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${twoDigits(hours)}:${twoDigits(minutes)}:${twoDigits(seconds % 60)} ${DURATION_UNIT}`;
}
