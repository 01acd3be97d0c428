# SPDX-License-Identifier: GPL-3.0-or-later
"""What fleet_scale.py asks of the network namespaces it made: static neighbour entries, round
trips, and the bytes on a site's link and its MQTT connection (nftables counters)."""
import json
import subprocess


def sh(command, check=True, **kw):
    return subprocess.run(command, shell=True, check=check, capture_output=True, text=True,
                          timeout=120, **kw)


def static_arp(hosts, ns):
    """Gives every host a permanent neighbour entry for each host it talks to (the brokers and
    the fleet talk to everyone, a site to them only)."""
    macs = {}
    for name, address, _ in hosts:
        info = json.loads(sh("ip -n %s -j link show eth0" % ns(name)).stdout)
        macs[name] = (address, info[0]["address"])
    brokers = ["central", "north", "south", "fleet"]
    for name, _, _ in hosts:
        peers = [n for n, _, _ in hosts if n != name] if name in brokers else brokers
        lines = ["neigh replace %s lladdr %s dev eth0 nud permanent" % macs[p] for p in peers
                 if p != name]
        subprocess.run(["ip", "-n", ns(name), "-batch", "-"], input="\n".join(lines) + "\n",
                       text=True, check=True, capture_output=True, timeout=60)


def round_trip_ms(namespace, address):
    out = sh("ip netns exec %s ping -c 5 -i 0.2 -q %s" % (namespace, address), check=False).stdout
    for line in out.splitlines():
        if "min/avg/max" in line:
            return line.split("=")[1].strip()
    return "no answer"


def link_bytes(namespace):
    stats = json.loads(sh("ip -n %s -s -j link show eth0" % namespace).stdout)[0]["stats64"]
    return stats["rx"]["bytes"] + stats["tx"]["bytes"]


def count_mqtt(namespace):
    """Counts the bytes of the site's MQTT connection (IP packets, both ways)."""
    sh("ip netns exec %s nft -f -" % namespace,
       input="table inet mqtt {\n"
             " chain i { type filter hook input priority 0; tcp sport 1883 counter; }\n"
             " chain o { type filter hook output priority 0; tcp dport 1883 counter; }\n}\n")


def mqtt_bytes(namespace):
    out = json.loads(sh("ip netns exec %s nft -j list table inet mqtt" % namespace).stdout)
    return sum(part["counter"]["bytes"] for item in out["nftables"]
               for part in item.get("rule", {}).get("expr", []) if "counter" in part)
