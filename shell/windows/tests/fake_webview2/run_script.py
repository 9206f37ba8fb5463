#!/usr/bin/env python3
"""Runs the real agent under wine with the stand-in runtime beside it, playing one script.

Passes when the agent ends with the script's exit status (`exit N`, default 0), its standard error
holds every `stderr TEXT` line, the opener recorder saw exactly the `opened URL` lines, the
stand-in's log shows no failed step, unexpected call, broken rule or live object (and, for a run
that ends normally, a finished script and a clean unload), every `box TEXT` line was the text of
a message box the agent showed, and the sequence of calls the agent made equals the recorded one
(SCRIPT.calls; MARIVANE_STANDIN_RECORD=1 writes it instead). `args A B` and `env NAME=VALUE` lines
start the agent with those.
usage: run_script.py AGENT_EXE LOADER_DLL ASSETS_DIR OPENED_LOG WORK_DIR SCRIPT
"""
import os
import shutil
import subprocess
import sys
import time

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

    expected_exit, stderr_lines, boxes, opened, args, extra_env = 0, [], [], [], [], {}
    with open(script, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("exit "):
                expected_exit = int(line.split()[1])
            elif line.startswith("stderr "):
                stderr_lines.append(line[len("stderr "):])
            elif line.startswith("box "):
                boxes.append(line[len("box "):])
            elif line.startswith("opened "):
                opened.append(line[len("opened "):])
            elif line.startswith("args "):
                args += line.split()[1:]
            elif line.startswith("env "):
                key, _, value = line[len("env "):].partition("=")
                extra_env[key] = value

    env = dict(os.environ,
               MARIVANE_FAKE_WEBVIEW2_SCRIPT=windows_path(script),
               MARIVANE_FAKE_WEBVIEW2_LOG=windows_path(log),
               MARIVANE_FAKE_WEBVIEW2_CALLS=windows_path(calls),
               MARIVANE_FAKE_WEBVIEW2_ASSETS=windows_path(assets),
               MARIVANE_FAKE_WEBVIEW2_STRICT="1", **extra_env)
    # Output goes to a file, not a pipe: wine's service processes may inherit it and outlive the agent.
    output_path = os.path.join(work, "agent-output.txt")
    with open(output_path, "wb") as out:
        try:
            status = subprocess.run(["wine", os.path.join(work, "marivane-agent.exe")] + args, env=env, cwd=work,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    timeout=TIMEOUT_S).returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
    output = open(output_path, "rb").read().decode("utf-8", "replace").replace("\r", "")
    log_text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
    problems = []
    if status != expected_exit:
        problems.append(f"exit status {status}, expected {expected_exit}")
    for want in stderr_lines:
        if want not in output:
            problems.append(f"standard error lacks: {want}")
    # The recorder runs as a process of its own per address: wait for the stragglers.
    read_opened = lambda: sorted(open(opened_log, encoding="utf-8", errors="replace").read().split()) if os.path.exists(opened_log) else []
    deadline = time.time() + 20
    while len(read_opened()) < len(opened) and time.time() < deadline:
        time.sleep(0.5)
    time.sleep(1 if opened else 0)
    seen = read_opened()
    if seen != sorted(opened):
        problems.append(f"opened in the default browser: {seen}, expected {opened}")
    shown = [line for line in log_text.splitlines() if "message box: " in line]
    for want in boxes:
        if not any(want in line for line in shown):
            problems.append(f"no message box said: {want}")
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
