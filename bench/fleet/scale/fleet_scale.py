#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The fleet at scale, by simulation: N sites, each its own vesk-web with a simulated beacon
(qzsim --beacon), each in a network namespace of its own on one bridge, through a central
Mosquitto and two regional ones bridged to it; vesk-web --fleet on the central one. The brokers'
links carry delay and jitter (vde_switch and wirefilter: this kernel has no netem); partitions are
nftables rules in a site's namespace.

Measured: the time until every site shows on the fleet; the bytes a site sends and receives an
hour; the time for a site cut off by a partition to show offline (and back online once healed);
false silent/away alarms and offline sites while a regional and then the central broker restart;
the central broker's CPU and the time until every site shows again after its restart.

Needs root, iproute2, nftables, vde2 and mosquitto (bench/fleet/scale/setup.sh installs them).
Only namespaces of its own and their addresses are used; every wait is bounded, and everything
it made (processes, namespaces, files) is removed at its end, also on an error or Ctrl-C.

    sudo bench/fleet/scale/fleet_scale.py --build build --sites 200
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from netlab import count_mqtt, link_bytes, mqtt_bytes, round_trip_ms, static_arp

TAG = "vk%04d" % (os.getpid() % 10000)
NET = "10.231"
PASSWORD = "scale bench"


def ns(name):
    return "%s-%s" % (TAG, name)


class Run:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="fleet-scale-")
        self.namespaces = []
        self.processes = []  # Popen objects, each the leader of its own process group
        self.brokers = {}  # name -> (address, Popen)
        self.sites = []  # (name, namespace, broker name, address)
        self.token = ""
        self.clock_tick = os.sysconf("SC_CLK_TCK")

    # --- plumbing -------------------------------------------------------------------------
    def sh(self, command, check=True, **kw):
        return subprocess.run(command, shell=True, check=check, capture_output=True, text=True,
                              timeout=120, **kw)

    def start(self, command, log, namespace=None, stdin=None):
        if namespace:
            command = ["ip", "netns", "exec", namespace] + command
        out = open(os.path.join(self.dir, log), "wb")
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=stdin or subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process

    def add_namespace(self, name):
        # No IPv6: its neighbour and multicast chatter would flood every port of the bridge.
        self.sh("ip netns add {0} && ip -n {0} link set lo up && ip netns exec {0} sysctl -qw "
                "net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1"
                .format(name))
        self.namespaces.append(name)

    def cleanup(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        for name in reversed(self.namespaces):
            # Whatever still runs in it (vde_switch, wirefilter) goes with it.
            pids = self.sh("ip netns pids %s" % name, check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            self.sh("ip netns del %s" % name, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    # --- the network ----------------------------------------------------------------------
    def build_network(self):
        lan = ns("lan")
        self.add_namespace(lan)
        self.sh("ip -n %s link add br0 type bridge && ip -n %s link set br0 up" % (lan, lan))
        hosts = [("central", NET + ".0.1", True), ("north", NET + ".0.2", True),
                 ("south", NET + ".0.3", True), ("fleet", NET + ".0.4", False)]
        for i in range(self.args.sites):
            hosts.append(("s%03d" % i, "%s.%d.%d" % (NET, 1 + i // 200, 1 + i % 200), False))
        script = []
        for name, address, delayed in hosts:
            self.add_namespace(ns(name))
            link = "l" + name
            script.append("ip -n %s link add %s type veth peer name eth0 netns %s"
                          % (lan, link, ns(name)))
            script.append("ip -n %s addr add %s/16 dev eth0 && ip -n %s link set eth0 up"
                          % (ns(name), address, ns(name)))
            if delayed:
                # link -- bX -- tap A = vde hub = wirefilter = tap B -- br0
                script.append("ip -n {0} link add b{1} type bridge && ip -n {0} link set b{1} up"
                              " && ip -n {0} link set {2} master b{1} up"
                              " && ip -n {0} tuntap add dev a{1} mode tap"
                              " && ip -n {0} tuntap add dev z{1} mode tap"
                              " && ip -n {0} link set a{1} master b{1} up"
                              " && ip -n {0} link set z{1} master br0 up".format(lan, name, link))
            else:
                script.append("ip -n %s link set %s master br0 up" % (lan, link))
        with open(os.path.join(self.dir, "net.sh"), "w") as f:
            f.write("set -e\n" + "\n".join(script) + "\n")
        self.sh("sh %s" % os.path.join(self.dir, "net.sh"))
        for name, _, delayed in hosts:
            if delayed:
                sock = os.path.join(self.dir, "vde-" + name)
                self.start(["vde_switch", "--hub", "--tap", "a" + name, "--sock", sock],
                           "vde-%s.log" % name, lan, stdin=subprocess.PIPE)
                deadline = time.time() + 10
                while not os.path.exists(os.path.join(sock, "ctl")) and time.time() < deadline:
                    time.sleep(0.05)
                self.start(["sh", "-c", "sleep infinity | wirefilter -v %s:tap://z%s -d %s"
                            % (sock, name, self.args.delay)], "wire-%s.log" % name, lan)
        static_arp(hosts, ns)
        return hosts

    # --- brokers, sites and the fleet -----------------------------------------------------
    def broker_conf(self, name):
        conf = ["listener 1883 0.0.0.0", "allow_anonymous true", "persistence false",
                "log_dest stderr", "log_type error", "log_type warning", "user root",
                "max_queued_messages 1000"]
        if name != "central":
            conf += ["connection %s-to-central" % name, "address %s.0.1:1883" % NET,
                     "topic vesk/# out 1", "topic homeassistant/# out 1",
                     "cleansession true", "notifications false", "restart_timeout 1 10",
                     "keepalive_interval 10"]
        path = os.path.join(self.dir, name + ".conf")
        with open(path, "w") as f:
            f.write("\n".join(conf) + "\n")
        return path

    def start_broker(self, name, address):
        process = self.start(["mosquitto", "-c", self.broker_conf(name)],
                             "broker-%s.log" % name, ns(name))
        self.brokers[name] = (address, process)
        self.wait_port(name, address, 1883)

    def wait_port(self, frm, address, port, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.sh("ip netns exec %s bash -c 'exec 3<>/dev/tcp/%s/%d' 2>/dev/null"
                       % (ns(frm), address, port), check=False).returncode == 0:
                return
            time.sleep(0.2)
        raise RuntimeError("%s:%d does not answer" % (address, port))

    def restart_broker(self, name):
        address, process = self.brokers[name]
        process.terminate()
        process.wait(timeout=20)
        self.start_broker(name, address)

    def template(self):
        folder = os.path.join(self.dir, "template")
        subprocess.run([self.web, "--set-password", "--data-folder", folder],
                       input=PASSWORD + "\n", text=True, check=True, capture_output=True, timeout=60)
        return folder

    def start_sites(self, template):
        self.sites_started = time.time()
        placement = ["central"] if self.args.all_central else ["central", "north", "south"]
        for i in range(self.args.sites):
            name = "s%03d" % i
            folder = os.path.join(self.dir, name)
            shutil.copytree(template, os.path.join(folder, "data"))
            link = os.path.join(folder, "unit")
            self.start([self.qzsim, "--link", link, "--beacon", "--boot-ms", "200",
                        "--serial", str(50000 + i)], "qzsim-%s.log" % name)
            broker = placement[i % len(placement)]
            self.sites.append((name, ns(name), broker, self.brokers[broker][0]))
            count_mqtt(ns(name))
        for name, namespace, broker, address in self.sites:
            folder = os.path.join(self.dir, name)
            deadline = time.time() + 10
            while not os.path.exists(os.path.join(folder, "unit")) and time.time() < deadline:
                time.sleep(0.05)
            self.start([self.web, "--listen", "127.0.0.1:8080", "--data-folder",
                        os.path.join(folder, "data"), "--device", os.path.join(folder, "unit"),
                        "--mqtt", "mqtt://%s" % address, "--site", name,
                        "--mqtt-keepalive", str(self.args.keepalive)],
                       "web-%s.log" % name, namespace)

    def start_fleet(self, template):
        folder = os.path.join(self.dir, "fleet")
        shutil.copytree(template, folder)
        self.token = subprocess.run([self.web, "--new-token", "--data-folder", folder],
                                    check=True, capture_output=True, text=True,
                                    timeout=60).stdout.strip()
        self.start([self.web, "--fleet", "--listen", "127.0.0.1:8080", "--data-folder", folder,
                    "--mqtt", "mqtt://%s.0.1" % NET, "--mqtt-keepalive", str(self.args.keepalive)],
                   "web-fleet.log", ns("fleet"))

    def fleet(self):
        """{site: (status, [(unit, connection, keying)])} as the fleet's API has it."""
        out = self.sh("ip netns exec %s curl -s -m 5 -H 'Authorization: Bearer %s' "
                      "http://127.0.0.1:8080/api/fleet" % (ns("fleet"), self.token),
                      check=False).stdout
        try:
            sites = json.loads(out)["sites"]
        except (ValueError, KeyError):
            return None
        return {s["name"]: (s.get("status"), [(u.get("unit"), u.get("connection"), u.get("keying"))
                                              for u in s.get("units", [])]) for s in sites}

    def all_shown(self, view, names=None):
        names = names or [s[0] for s in self.sites]
        return view is not None and all(
            n in view and view[n][0] == "online" and any(u[1] == "connected" for u in view[n][1])
            for n in names)

    def wait_view(self, predicate, timeout, interval=0.25):
        start = time.time()
        while time.time() - start < timeout:
            view = self.fleet()
            if view is not None and predicate(view):
                return time.time() - start
            time.sleep(interval)
        return None

    def cpu_seconds(self, pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / self.clock_tick

    def watch_statuses(self, broker):
        """Starts a subscriber to every site's status on broker: {site: seconds from now until
        its first "online"}, filled as they come, and the subscriber's process."""
        seen, t0 = {}, time.time()
        process = self.start_piped(["mosquitto_sub", "-h", self.brokers[broker][0], "-v",
                                    "-t", "vesk/+/status"], ns("fleet"))

        def read():
            for line in process.stdout:
                topic, _, payload = line.strip().partition(" ")
                site = topic.split("/")[1] if topic.count("/") == 2 else None
                if site and payload == "online" and site not in seen:
                    seen[site] = time.time() - t0
        threading.Thread(target=read, daemon=True).start()
        return seen, process

    def start_piped(self, command, namespace):
        process = subprocess.Popen(["ip", "netns", "exec", namespace] + command,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        self.processes.append(process)
        return process

    # --- the measurements -----------------------------------------------------------------
    @staticmethod
    def note(view, offline, alarmed):
        """Adds the sites view shows offline and the units it shows silent or away."""
        for site, (status, units) in (view or {}).items():
            if status != "online":
                offline.add(site)
            for unit, _, keying in units:
                if keying in ("silent", "away"):
                    alarmed.add((site, unit))

    def alarms_while(self, action, watch_s):
        """Sites shown offline and units shown silent or away while action runs and watch_s
        after it."""
        offline, alarmed = set(), set()
        self.note(self.fleet(), offline, alarmed)
        action()
        end = time.time() + watch_s
        while time.time() < end:
            self.note(self.fleet(), offline, alarmed)
            time.sleep(0.25)
        return offline, alarmed

    def measure(self):
        a = self.args
        figures = {}
        figures["round trip site to central (ms min/avg/max/mdev)"] = round_trip_ms(
            ns("s000"), NET + ".0.1")
        figures["round trip site to regional (ms)"] = round_trip_ms(ns("s001"), NET + ".0.2")
        shown = self.wait_view(self.all_shown, 300, 1)
        figures["every site shown on the fleet after their start (s)"] = (
            round(time.time() - self.sites_started, 1) if shown is not None
            else "not within 300 s")
        if shown is None:
            view = self.fleet() or {}
            figures["sites shown after 300 s"] = sum(1 for n, _, _, _ in self.sites
                                                     if self.all_shown(view, [n]))
            return figures

        # Traffic: every site's MQTT connection and its whole link, both directions, IP and
        # TCP headers included.
        before = {s[1]: (mqtt_bytes(s[1]), link_bytes(s[1])) for s in self.sites}
        time.sleep(a.traffic_s)
        mqtt = sum(mqtt_bytes(s[1]) - before[s[1]][0] for s in self.sites)
        link = sum(link_bytes(s[1]) - before[s[1]][1] for s in self.sites)
        hour = 3600 / a.traffic_s / len(self.sites)
        figures["MQTT bytes an hour per site (both ways, IP and TCP included; from %d s)"
                % a.traffic_s] = int(mqtt * hour)
        figures["link bytes an hour per site (everything on its link)"] = int(link * hour)

        # Partitions: two sites of each broker cut off.
        cut = [s for s in self.sites[:6]]
        for _, namespace, _, _ in cut:
            self.sh("ip netns exec %s nft -f -" % namespace,
                    input="table inet cut {\n"
                          " chain i { type filter hook input priority 0; policy drop; }\n"
                          " chain o { type filter hook output priority 0; policy drop; }\n}\n")
        t0 = time.time()
        gone = {}
        while time.time() - t0 < 90 and len(gone) < len(cut):
            view = self.fleet() or {}
            for name, _, broker, _ in cut:
                if name not in gone and name in view and view[name][0] == "offline":
                    gone[name] = time.time() - t0
            time.sleep(0.25)
        figures["partition to offline on the fleet (s, keep-alive %d s)" % a.keepalive] = {
            "%s via %s" % (n, b): round(gone[n], 1) if n in gone else "not within 90 s"
            for n, _, b, _ in cut}
        for _, namespace, _, _ in cut:
            self.sh("ip netns exec %s nft delete table inet cut" % namespace)
        healed = self.wait_view(lambda v: self.all_shown(v, [c[0] for c in cut]), 120)
        figures["partition healed to online again (s)"] = (
            round(healed, 1) if healed is not None else "not within 120 s")
        self.wait_view(self.all_shown, 120)

        # A regional broker restarts.
        offline, alarmed = self.alarms_while(lambda: self.restart_broker("north"), 30)
        north = [s[0] for s in self.sites if s[2] == "north"]
        figures["regional restart: sites shown offline"] = len(offline)
        figures["regional restart: false silent/away alarms"] = len(alarmed)
        back = self.wait_view(lambda v: self.all_shown(v, north), 120)
        figures["regional restart: its sites shown again within (s after the watch)"] = (
            round(back, 1) if back is not None else "not within 120 s")

        # The central broker restarts: the storm.
        self.wait_view(self.all_shown, 60)
        offline, alarmed = set(), set()
        self.note(self.fleet(), offline, alarmed)
        t0 = time.time()
        self.restart_broker("central")
        # The broker kept nothing: every "online" it hands over was published again since.
        republished, subscriber = self.watch_statuses("central")
        started = time.time() - t0
        pid = self.brokers["central"][1].pid
        samples, every = [], None
        last, last_t = self.cpu_seconds(pid), time.time()
        while time.time() - t0 < a.storm_s:
            time.sleep(0.2)
            now_cpu, now_t = self.cpu_seconds(pid), time.time()
            samples.append((now_cpu - last) / (now_t - last_t))
            last, last_t = now_cpu, now_t
            if len(samples) % 5 == 0:
                view = self.fleet()
                self.note(view, offline, alarmed)
                if every is None and self.all_shown(view):
                    every = now_t - t0
        view = self.fleet() or {}
        figures["central restart: peak broker CPU (share of one core, 0.2 s samples)"] = round(
            max(samples), 2) if samples else None
        figures["central restart: broker CPU-seconds over %d s" % a.storm_s] = round(
            self.cpu_seconds(pid), 2)
        os.killpg(subscriber.pid, signal.SIGKILL)
        names = [s[0] for s in self.sites]
        figures["central restart: every site's status republished on it after (s)"] = (
            round(started + max(republished[n] for n in names), 1)
            if all(n in republished for n in names)
            else "%d of %d within %d s" % (sum(n in republished for n in names), len(names),
                                           a.storm_s))
        figures["central restart: every site shown on the fleet (which keeps what it knew "
                "while its broker is away) after (s)"] = (
            round(every, 1) if every is not None else "not within %d s" % a.storm_s)
        by_broker = {}
        for name, _, broker, _ in self.sites:
            by_broker.setdefault(broker, [0, 0])
            by_broker[broker][1] += 1
            if self.all_shown(view, [name]):
                by_broker[broker][0] += 1
        figures["central restart: shown / sites at the end, by the broker they use"] = {
            b: "%d / %d" % tuple(v) for b, v in by_broker.items()}
        figures["central restart: sites shown offline on the way"] = len(offline)
        figures["central restart: false silent/away alarms"] = len(alarmed)
        figures["machine load average at the end"] = open("/proc/loadavg").read().split()[0]
        return figures

    def run(self):
        build = self.args.build
        self.web = os.path.abspath(os.path.join(build, "web", "vesk-web"))
        self.qzsim = os.path.abspath(os.path.join(build, "simulator", "qzsim"))
        for tool in ("ip", "nft", "vde_switch", "wirefilter", "mosquitto", "mosquitto_sub", "curl",
                     "ping"):
            if not shutil.which(tool):
                sys.exit("%s is missing: run bench/fleet/scale/setup.sh" % tool)
        started = time.time()
        hosts = self.build_network()
        print("network: %d namespaces in %.1f s" % (len(hosts) + 1, time.time() - started),
              flush=True)
        for name, address, _ in hosts[:3]:
            self.start_broker(name, address)
        template = self.template()
        self.start_fleet(template)
        self.start_sites(template)
        print("%d sites started in %.1f s" % (len(self.sites), time.time() - started), flush=True)
        figures = self.measure()
        figures["sites"] = len(self.sites)
        figures["link delay (wirefilter -d) on each broker's link"] = self.args.delay
        figures["sites on"] = "central" if self.args.all_central else "central, north, south"
        print(json.dumps(figures, indent=2))
        if self.args.out:
            with open(self.args.out, "w") as f:
                json.dump(figures, f, indent=2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--sites", type=int, default=200)
    parser.add_argument("--delay", default="20+10", help="wirefilter's -d: MS+JITTER")
    parser.add_argument("--keepalive", type=int, default=10)
    parser.add_argument("--traffic-s", type=int, default=120)
    parser.add_argument("--storm-s", type=int, default=90)
    parser.add_argument("--all-central", action="store_true",
                        help="every site on the central broker (the regional ones stay idle)")
    parser.add_argument("--out", help="also write the figures to this JSON file")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root (network namespaces)")
    if not 1 <= args.sites <= 600:
        sys.exit("--sites: 1 to 600")
    run = Run(args)

    def stop(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        run.run()
    finally:
        run.cleanup()


if __name__ == "__main__":
    main()
