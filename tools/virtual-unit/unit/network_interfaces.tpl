auto eth0
iface eth0 inet static
    address #ip#
    netmask #mask#
    gateway #gw#

auto eth0:0
iface eth0:0 inet static
    address #ip1#
    netmask #mask1#
