#!/usr/bin/env python3
"""Runs the real agent under wine with the stand-in runtime beside it, playing one script.

Passes when the agent ends with the script's exit status (`exit N`, default 0), its standard error
holds every `stderr TEXT` line, the opener recorder saw exactly the `opened URL` lines, the
stand-in's log shows no failed step, unexpected call, broken rule or live object (and, for a run
that ends normally, a finished script and a clean unload), and the sequence of calls the agent
made equals the recorded one (SCRIPT.calls; MARIVANE_STANDIN_RECORD=1 writes it instead).
usage: run_script.py AGENT_EXE LOADER_DLL ASSETS_DIR OPENED_LOG WORK_DIR SCRIPT
"""
import os
import shutil
import subprocess
import sys

TIMEOUT_S = 180
FAULTS = ("FAIL ", "UNEXPECTED CALL ", "RULE BROKEN: ", "LIVE OBJECT at unload: ", "stand-in fault: ")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    agent, dll, assets, opened_log, work, script = sys.argv[1:7]
    name = os.path.splitext(os.path.basename(script))[0]
    work = os.path.join(work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(agent, os.path.join(work, "marivane-agent.exe"))
    shutil.copy(dll, os.path.join(work, "WebView2Loader.dll"))
    log, calls = os.path.join(work, "standin.log"), os.path.join(work, "calls.txt")
    if os.path.exists(opened_log):
        os.remove(opened_log)

    expected_exit, stderr_lines, opened = 0, [], []
    with open(script, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("exit "):
                expected_exit = int(line.split()[1])
            elif line.startswith("stderr "):
                stderr_lines.append(line[len("stderr "):])
            elif line.startswith("opened "):
                opened.append(line[len("opened "):])

    env = dict(os.environ,
               MARIVANE_FAKE_WEBVIEW2_SCRIPT=windows_path(script),
               MARIVANE_FAKE_WEBVIEW2_LOG=windows_path(log),
               MARIVANE_FAKE_WEBVIEW2_CALLS=windows_path(calls),
               MARIVANE_FAKE_WEBVIEW2_ASSETS=windows_path(assets),
               MARIVANE_FAKE_WEBVIEW2_STRICT="1")
    try:
        run = subprocess.run(["wine", os.path.join(work, "marivane-agent.exe")], env=env, cwd=work,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT_S)
        status, output = run.returncode, (run.stdout + run.stderr).decode("utf-8", "replace").replace("\r", "")
    except subprocess.TimeoutExpired as e:
        status, output = "timeout", ((e.stdout or b"") + (e.stderr or b"")).decode("utf-8", "replace")
    log_text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
    problems = []
    if status != expected_exit:
        problems.append(f"exit status {status}, expected {expected_exit}")
    for want in stderr_lines:
        if want not in output:
            problems.append(f"standard error lacks: {want}")
    seen = open(opened_log, encoding="utf-8", errors="replace").read().split() if os.path.exists(opened_log) else []
    if seen != opened:
        problems.append(f"opened in the default browser: {seen}, expected {opened}")
    for line in log_text.splitlines():
        if any(fault in line for fault in FAULTS):
            problems.append(line)
    if expected_exit == 0:
        if "script finished" not in log_text:
            problems.append("the script did not finish")
        if "unloaded cleanly" not in log_text:
            problems.append("the stand-in was not unloaded cleanly")
    recorded = script[: -len(".script")] + ".calls" if script.endswith(".script") else script + ".calls"
    made = open(calls, encoding="utf-8").read() if os.path.exists(calls) else ""
    if os.environ.get("MARIVANE_STANDIN_RECORD") == "1":
        with open(recorded, "w", encoding="utf-8") as f:
            f.write(made)
    elif not os.path.exists(recorded):
        problems.append(f"no recorded call sequence {recorded}")
    elif open(recorded, encoding="utf-8").read() != made:
        diff = subprocess.run(["diff", "-u", recorded, calls], capture_output=True, text=True).stdout
        problems.append("the call sequence changed:\n" + diff)

    print(f"--- agent output (exit {status}) ---\n{output}\n--- stand-in log ({log}) ---\n{log_text}")
    if problems:
        print("FAILED:\n  " + "\n  ".join(problems))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
