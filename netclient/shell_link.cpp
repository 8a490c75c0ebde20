// The launcher link's stand-in; see shell_link.h.
#include "netclient/shell_link.h"

ShellLink& GetShellLink() {
  static ShellLink link;
  return link;
}
