// Signing in through the agent's window, as an employee does, and clocking in.

export const EMPLOYEE_SIGN_IN = { email: 'employee@example.test', password: 'employee-pass' };

/** Types the e-mail and password into the sign-in screen and waits for the main screen's Clock In. */
export async function signInThroughWindow(page, { email, password } = EMPLOYEE_SIGN_IN) {
  await page.waitForSelector('input[type=email]', { timeout: 60_000 });
  await page.type('input[type=email]', email);
  await page.type('input[type=password]', password);
  await page.click('button.login-btn');
  await page.waitForSelector('button.clock-btn.clock-in:not([disabled])', { timeout: 60_000 });
}

/** Presses Clock In and waits until Clock Out can be pressed. */
export async function clockInThroughWindow(page) {
  await page.click('button.clock-btn.clock-in');
  await page.waitForSelector('button.clock-btn.clock-out:not([disabled])', { timeout: 60_000 });
}
