#!/usr/bin/python3
"""Memory and idle CPU of the web shell with the devbox's home page shown, next to the bare web view.

Usage (through bench/run-webshell-footprint, inside scripts/test-env):
    footprint.py BUILD_DIR RUNS SETTLE_SECONDS IDLE_SECONDS

For each program: start it with fresh XDG folders (the app with the devbox saved as its last appliance),
wait for its page-loaded line, let it settle, then sum the proportional set size (Pss in
/proc/PID/smaps_rollup) of the program and every process under it (the engine's zygote, renderer, GPU
and utility processes). The last run of each also counts the CPU time the program's own process (and,
apart, the processes under it) uses over IDLE_SECONDS while nothing happens.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def children_of():
    """ppid -> [pid] for every process now."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def tree_of(pid):
    tree = children_of()
    found, pending = [], [pid]
    while pending:
        p = pending.pop()
        found.append(p)
        pending.extend(tree.get(p, []))
    return found


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return 0
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def wait_line(process, pattern, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            raise RuntimeError("the program ended before printing %r" % pattern)
        if pattern in line:
            return
    raise RuntimeError("no %r within %d s" % (pattern, seconds))


def drain(process):
    """Keeps reading the program's output so that it never blocks on a full pipe."""
    import threading
    threading.Thread(target=lambda: [None for _ in process.stdout], daemon=True).start()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def measure(argv, env, marker, settle, idle):
    process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               start_new_session=True)
    try:
        wait_line(process, marker)
        drain(process)
        time.sleep(settle)
        pids = tree_of(process.pid)
        pss = sum(pss_kib(p) for p in pids)
        result = {"pss_kib": pss, "processes": len(pids)}
        if idle > 0:
            own0 = cpu_ticks(process.pid)
            rest0 = {p: cpu_ticks(p) for p in pids if p != process.pid}
            start = time.monotonic()
            time.sleep(idle)
            seconds = time.monotonic() - start
            own = (cpu_ticks(process.pid) - own0) / TICKS
            rest = sum(cpu_ticks(p) - t for p, t in rest0.items()) / TICKS
            result.update(idle_s=seconds, own_cpu_s=own, children_cpu_s=rest)
        return result
    finally:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        stop(process)


def fresh_env(work, name):
    base = tempfile.mkdtemp(prefix=name + "-", dir=work)
    env = dict(os.environ)
    for sub in ("config", "data", "cache"):
        os.makedirs(os.path.join(base, sub))
    env.update(XDG_CONFIG_HOME=os.path.join(base, "config"), XDG_DATA_HOME=os.path.join(base, "data"),
               XDG_CACHE_HOME=os.path.join(base, "cache"))
    return env


def save_appliance(env, port):
    config = os.path.join(env["XDG_CONFIG_HOME"], "Orvane")
    os.makedirs(config, exist_ok=True)
    record = json.dumps({"name": "Bench Edge", "host": "127.0.0.1", "port": port, "scheme": "http",
                         "attributes": {}, "manual": True}, separators=(",", ":"))
    with open(os.path.join(config, "Orvane Zavudo.conf"), "w") as prefs:
        prefs.write("[General]\nlast_server=\"%s\"\n" % record.replace("\\", "\\\\").replace('"', '\\"'))


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


def main():
    build, runs, settle, idle = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    work = tempfile.mkdtemp(prefix="orvane-bench-footprint-")
    devbox = subprocess.Popen([os.path.join(build, "devbox", "orvane-devbox"), "--port", "0", "--no-mdns"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        port = None
        while port is None:
            line = devbox.stdout.readline()
            if not line:
                raise RuntimeError("the devbox did not start")
            match = re.search(r"listening on http://[^:]+:(\d+)", line)
            port = match and int(match.group(1))
        drain(devbox)
        app = os.path.join(build, "runner", "orvanemobile")
        bare = os.path.join(build, "bench", "webshell", "webshell_bare_view")
        app_runs, bare_runs = [], []
        for i in range(runs):
            last = i == runs - 1
            env = fresh_env(work, "app")
            save_appliance(env, port)
            app_runs.append(measure([app], env, "web shell: page loaded", settle, idle if last else 0))
            bare_runs.append(measure([bare, "127.0.0.1:%d" % port], fresh_env(work, "bare"),
                                     "bench: load finished ok=1", settle, idle if last else 0))
            print("run %2d: app %6.1f MB (%d processes), bare web view %6.1f MB (%d processes)" % (
                i + 1, app_runs[-1]["pss_kib"] / 1024, app_runs[-1]["processes"],
                bare_runs[-1]["pss_kib"] / 1024, bare_runs[-1]["processes"]), flush=True)
        am = median([r["pss_kib"] for r in app_runs]) / 1024
        bm = median([r["pss_kib"] for r in bare_runs]) / 1024
        print("footprint: app %.0f MB, bare web view %.0f MB, ratio %.2f (proportional set size summed over the "
              "program and its engine processes, median of %d, home page shown, %.0f s after it loaded)"
              % (am, bm, am / bm, runs, settle))
        if idle > 0:
            for name, r in (("app", app_runs[-1]), ("bare web view", bare_runs[-1])):
                print("idle: %-13s %.2f %% of a core in its own process (%.2f s over %.1f s); its engine "
                      "processes %.2f %%" % (name, 100 * r["own_cpu_s"] / r["idle_s"], r["own_cpu_s"],
                                             r["idle_s"], 100 * r["children_cpu_s"] / r["idle_s"]))
    finally:
        stop(devbox)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
