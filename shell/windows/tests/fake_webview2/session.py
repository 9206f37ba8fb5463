#!/usr/bin/env python3
"""Keeps what the stand-in runs need for the whole suite: a window manager on the test display
(wine takes seconds to close a window without one) and a holder process in the wine prefix (each
start otherwise waits ~10 s for wine's RPC service), and the opener recorder registered as the
prefix's handler of http and https addresses. `start` leaves them running; `stop` ends exactly the
processes `start` began (their ids are kept in STATE_DIR).
usage: session.py start|stop STATE_DIR HOLDER_EXE OPENED_LOG RECORDER_EXE
"""
import os
import signal
import subprocess
import sys
import time


def register_recorder(opened_log, recorder):
    log = "Z:" + os.path.abspath(opened_log).replace("/", "\\")
    exe = "Z:" + os.path.abspath(recorder).replace("/", "\\")
    # The recorder appends the address the shell hands over; no browser is started.
    command = f'"{exe}" "{log}" "%1"'
    for scheme in ("http", "https"):
        subprocess.run(["wine", "reg", "add", f"HKLM\\Software\\Classes\\{scheme}\\shell\\open\\command",
                        "/ve", "/d", command, "/f"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)


def start(state, holder, opened_log, recorder):
    os.makedirs(state, exist_ok=True)
    stop(state)
    pids = []
    if os.environ.get("DISPLAY"):
        wm = subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "no"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        pids.append(wm.pid)
    hold = subprocess.Popen(["wine", holder], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    pids.append(hold.pid)
    with open(os.path.join(state, "pids"), "w") as f:
        f.write("\n".join(map(str, pids)))
    register_recorder(opened_log, recorder)
    time.sleep(1)
    return 0


def stop(state):
    path = os.path.join(state, "pids")
    if not os.path.exists(path):
        return 0
    for pid in open(path).read().split():
        try:
            os.kill(int(pid), signal.SIGTERM)
        except ProcessLookupError:
            pass
    os.remove(path)
    return 0


if __name__ == "__main__":
    action, state, holder, opened_log, recorder = sys.argv[1:6]
    sys.exit(start(state, holder, opened_log, recorder) if action == "start" else stop(state))
