// The kernel's network-interface queries as this system uses them: the name
// of an interface by its index and the IPv4 address of an interface by its
// name. Here they read the host's interfaces.
#pragma once

#include "platform/vxworks.h"

extern "C" {

// Room for an interface name with its terminator.
#define QO_IF_NAME_BUFFER 16
// Room for a dotted IPv4 address with its terminator ("255.255.255.255").
#define QO_IF_ADDR_BUFFER 16

// Copies the name of the interface with the given index into ifName (at
// least QO_IF_NAME_BUFFER bytes). ERROR for an unknown index or a null buffer.
STATUS ifIndexToIfName(unsigned short ifIndex, char* ifName);

// Writes the first IPv4 address of the named interface, dotted, into
// interfaceAddress (at least QO_IF_ADDR_BUFFER bytes). ERROR when the
// interface is unknown or has no IPv4 address; the buffer is then untouched.
STATUS ifAddrGet(const char* interfaceName, char* interfaceAddress);

}  // extern "C"
