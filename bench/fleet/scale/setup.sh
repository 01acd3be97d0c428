#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What fleet_scale.py needs beyond the build's own packages: namespaces and their links
# (iproute2), partitions (nftables), delay and jitter (vde2: vde_switch, wirefilter), the
# brokers (mosquitto), and mosquitto_sub, curl and ping to look at them.
set -e
apt-get install -y iproute2 nftables vde2 mosquitto mosquitto-clients curl iputils-ping
