auto eth0
iface eth0 inet dhcp
