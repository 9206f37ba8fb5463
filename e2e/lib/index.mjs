// The end-to-end harness (see ../README.md).
export { startAgent, Agent, APP_ORIGIN, START_URL } from './agent.mjs';
export { startBackend } from './backend.mjs';
export { agentTestBinary, agentReleaseBinary, freePort, REPO_ROOT } from './paths.mjs';
export { waitFor, withTimeout } from './waits.mjs';
export { listeningPorts, processTree } from './sockets.mjs';
export { startHostileProxy } from './hostile_proxy.mjs';
export { signInThroughWindow, clockInThroughWindow, EMPLOYEE_SIGN_IN } from './sign_in.mjs';
