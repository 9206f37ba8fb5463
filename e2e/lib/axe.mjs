// axe-core inside a page: runs the WCAG 2.1 A and AA rules and returns one row per failing
// element. Rows whose rule and element match an entry of `allowed` ({ rule, selector, why })
// are marked allowed rather than dropped, so a test can show what it tolerates.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
export const WCAG21_AA_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

/** @returns {Promise<{ rule, target, html, ratio, foreground, background, allowed }[]>} */
export async function axeFindings(page, allowed = []) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(
    async (tags, allowedEntries) => {
      const { violations } = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
      return violations.flatMap((violation) =>
        violation.nodes.map((node) => {
          const element = node.target.length === 1 ? document.querySelector(node.target[0]) : null;
          const data = node.any.find((check) => check.data && check.data.contrastRatio)?.data ?? {};
          return {
            rule: violation.id,
            target: node.target.join(' '),
            html: node.html.slice(0, 160),
            ratio: data.contrastRatio ?? null,
            foreground: data.fgColor ?? null,
            background: data.bgColor ?? null,
            allowed: allowedEntries.some((entry) => entry.rule === violation.id && element !== null && element.matches(entry.selector)),
          };
        }),
      );
    },
    WCAG21_AA_TAGS,
    allowed,
  );
}

/** One line per finding, for failure messages and diagnostics. */
export function describeFindings(findings) {
  return findings
    .map((f) => `${f.rule} ${f.target}${f.ratio ? ` ${f.ratio}:1 (${f.foreground} on ${f.background})` : ''}  ${f.html}`)
    .join('\n');
}
