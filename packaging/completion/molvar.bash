# bash completion for the Molvar programs: their options, the formats by
# name, and files by the kinds each program reads.
# SPDX-License-Identifier: GPL-3.0-or-later

_molvar_formats='candump asc blf mf4 mf4-compressed pcapng trc csv csv-savvycan csv-python-can'
_molvar_logs='@(log|asc|blf|mf4|pcap|pcapng|trc|csv|txt)'
_molvar_databases='@(dbc|kcd|sym)'

# The options given, the value of an option after it, else files.
_molvar_options() {
  COMPREPLY=($(compgen -W "$1" -- "$cur"))
  [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
}

_molvar_convert() {
  local cur prev words cword split
  _init_completion -s || return
  case $prev in
  --from | --to)
    COMPREPLY=($(compgen -W "$_molvar_formats" -- "$cur"))
    return ;;
  --ids | --channel | --from-time | --to-time)
    return ;;
  esac
  $split && return
  if [[ $cur == -* ]]; then
    _molvar_options '--from= --to= --ids= --channel= --from-time= --to-time= --help --version'
    return
  fi
  _filedir "$_molvar_logs"
}

_molvar_decode() {
  local cur prev words cword split
  _init_completion -s || return
  case $prev in
  --database | -d)
    _filedir "$_molvar_databases"
    return ;;
  --format)
    COMPREPLY=($(compgen -W 'text csv json' -- "$cur"))
    return ;;
  --dbc)
    _filedir dbc
    return ;;
  --reference)
    _filedir
    return ;;
  --ids | --channel | --where)
    return ;;
  esac
  $split && return
  if [[ $cur == -* ]]; then
    _molvar_options '--stats --isotp --uds --j1939 --compare --infer --reference= --dbc= --format= --wide --database= --ids= --channel= --where= --extended-addressing --help --version'
    return
  fi
  _filedir "@(log|asc|blf|mf4|pcap|pcapng|trc|csv|txt|dbc|kcd|sym)"
}

_molvar_bridge() {
  local cur prev words cword split
  _init_completion -s || return
  case $prev in
  --setup | -f)
    _filedir vni
    return ;;
  --database)
    _filedir "$_molvar_databases"
    return ;;
  --bitrate | -b)
    COMPREPLY=($(compgen -W '10000 20000 50000 100000 125000 250000 500000 1000000' -- "$cur"))
    return ;;
  --termination | --retransmission)
    COMPREPLY=($(compgen -W 'on off' -- "$cur"))
    return ;;
  --serial | -s)
    return ;;
  esac
  $split && return
  if [[ $cur == -* ]]; then
    _molvar_options '--serial= --setup= --bitrate= --loopback --termination= --retransmission= --verbose --database= --help --version'
    return
  fi
  # The CAN interfaces there are.
  COMPREPLY=($(compgen -W "$(ls /sys/class/net 2>/dev/null | grep -E 'can')" -- "$cur"))
}

_molvar() {
  local cur prev words cword
  _init_completion || return
  if [[ $cur == -* ]]; then
    _molvar_options '--new-window --help --version'
    return
  fi
  _filedir "@(vni|dbc|kcd|sym|log|asc|blf|mf4|pcap|pcapng|trc|csv|txt)"
}

complete -F _molvar molvar
complete -F _molvar_convert molvar-convert
complete -F _molvar_decode molvar-decode
complete -F _molvar_bridge molvar-bridge
