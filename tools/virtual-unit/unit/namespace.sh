# The machine as the unit's programs see it, for the first process of fresh
# user, mount, network and pid namespaces: sourced by the virtual unit's
# inside.sh and by the soak. Everything the controller can do to a machine
# lands here: /etc is an overlay whose changes stay in memory, /opt and /mnt
# are memory file systems, eth0 is one end of a veth pair of this network
# namespace, and the unit's commands are recording fakes first on PATH
# (their calls in $state/commands.log).
# Needs: $here (this folder), $state (the run's scratch folder) and $keep
# (the paths the unit's programs must still find under /tmp: the build
# folder, the panel's port).
fakes=$here/fakes

# ---- files: nothing written here reaches the workstation's disks
# A /tmp of its own first, so that what the unit keeps there (the line
# recorder's files) stays in memory. What lives under the machine's /tmp and
# is needed stays at its path: a fresh clone and the run's scratch folder are
# often there, and so is a pseudo-terminal's link standing for the panel port.
# (mount must not canonicalize the /proc/self/fd path: that would name the new
# /tmp's empty folder instead of the machine's.)
checkout=$(cd "$here/../../.." && pwd)
exec {machine_tmp}</tmp
mount -t tmpfs -o mode=1777 kestrim7-tmp /tmp
for path in "$state" "$checkout" "${keep[@]}"; do
  [[ $path == /tmp/* ]] || continue
  seen=/proc/self/fd/$machine_tmp/${path#/tmp/}
  if [[ -L $seen ]]; then
    mkdir -p "$(dirname "$path")"
    ln -sfn "$(readlink "$seen")" "$path"
  elif [[ -d $seen && ! -d $path ]]; then
    mkdir -p "$path"
    mount --no-canonicalize --rbind "$seen" "$path"
  elif [[ -e $seen && ! -e $path ]]; then
    mkdir -p "$(dirname "$path")"
    : > "$path"
    mount --no-canonicalize --bind "$seen" "$path"
  fi
done
exec {machine_tmp}<&-

mem=$state/ns
mkdir -p "$mem"
mount -t tmpfs kestrim7-unit "$mem"
mkdir -p "$mem/etc-upper" "$mem/etc-work"
mount -t overlay kestrim7-etc -o "lowerdir=/etc,upperdir=$mem/etc-upper,workdir=$mem/etc-work" /etc
for dir in /opt /mnt; do
  # Debian always has both; making one here would write to the machine.
  [[ -d $dir ]] || { echo "namespace.sh: $dir is missing on this machine" >&2; exit 1; }
  mount -t tmpfs kestrim7-unit "$dir"
done

# A USB disk as the unit sees one: a block device name under /mnt/usbdisk in
# the mount table (a memory file system standing in for its contents).
mkdir -p /mnt/usbdisk
mount -t tmpfs /dev/sda1 /mnt/usbdisk

mkdir -p /opt/script /opt/www/public /opt/config/network /etc/network/interfaces.d /etc/init.d
ln -sf "$fakes/kill-orv.sh" /opt/script/kill-orv.sh
ln -sf "$fakes/S40network" /etc/init.d/S40network
cp "$here/network_interfaces.tpl" /opt/www/public/network_interfaces.tpl
cp "$here/network_interfaces_dhcp.tpl" /opt/www/public/network_interfaces_dhcp.tpl
# A unit model whose information page also reports /opt.
echo Q41pro > /etc/hostname
sed -e 's/#ip#/192.168.3.198/; s/#mask#/255.255.255.0/; s/#gw#/192.168.3.1/' \
    -e 's/#ip1#/192.168.56.100/; s/#mask1#/255.255.255.0/' "$here/network_interfaces.tpl" \
    > /etc/network/interfaces.d/eth0
cp /etc/network/interfaces.d/eth0 /opt/config/network/interfaces

# ---- network: loopback for the cache, eth0 with an alias and a default route
ip link set lo up
ip link add eth0 type veth peer name eth0-peer
ip link set eth0-peer up
ip addr add 192.168.3.198/24 dev eth0
ip addr add 192.168.56.100/24 dev eth0 label eth0:0
ip link set eth0 up
ip route add default via 192.168.3.1 dev eth0

export PATH=$fakes:$PATH
export KESTRIM7_COMMANDS_LOG=$state/commands.log
: > "$KESTRIM7_COMMANDS_LOG"
