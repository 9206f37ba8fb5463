// Preact hooks that move focus after the state behind a screen changes.

import { type RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

/**
 * Runs `onChange(previous)` after a render in which `value` differs from the
 * previous render's; not on the first render.
 */
export function useAfterChange<T>(value: T, onChange: (previous: T) => void): void {
  const previous = useRef(value);
  useEffect(() => {
    const before = previous.current;
    previous.current = value;
    if (!Object.is(before, value)) onChange(before);
  }, [value]);
}

/** Focuses the element once, when the component first shows. */
export function useFocusOnMount(target: RefObject<HTMLElement>): void {
  useEffect(() => {
    target.current?.focus();
  }, []);
}
