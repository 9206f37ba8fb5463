#pragma once
// One agent per user: two copies would report the same input twice and fight over the clock.
// The first start claims the agent for the life of its process; a later start brings the running
// agent's window to the front and ends with status 0.
namespace marivane {

enum class InstanceClaim { claimed, another_running };

// Claims the agent for this process (a per-user lock, released when the process ends). When the
// claim cannot be checked at all the agent runs: refusing to start would stop all tracking.
InstanceClaim claim_single_instance();

// Raises and focuses the running agent's main window, waiting a short while for it to appear
// when that agent is still starting. False when no window was found.
bool bring_running_agent_to_front();

}  // namespace marivane
