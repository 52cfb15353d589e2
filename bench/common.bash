# Shared by the whole-program benchmarks (sourced, not run): the programs of
# the build folder, a private profile with its own HOME and XDG folders that
# is removed at the end, and the settings file the run reads.
# Expects: build (the build folder) and label (for the folder names).
plumora=$build/plumora
demosite=$build/demosite
for p in "$plumora" "$demosite"; do
  [ -x "$p" ] || { echo "missing $p (build it first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/plumora-$label-XXXXXX")
# The per-user runtime folder is a memory file system on a desktop (/run/user/<uid>);
# /dev/shm stands in for it here when it exists.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then runtime=$(mktemp -d "/dev/shm/plumora-$label-run-XXXXXX")
else runtime=$work/home/run; fi
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work" "$runtime"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$runtime XDG_CACHE_HOME=$work/home/.cache QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/plumora" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

now() { date +%s.%N; }
# The registry file the run reads: every value up to "No DLL", in the order they are loaded.
write_settings() { # data url nodll areas-count
  local data=$1 url=$2 nodll=$3 count=$4 i
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\r\n'
    printf '"Data Path"="%s"\r\n"URL"="%s"\r\n"Proxy"=""\r\n' "$data" "$url"
    printf '"Proxy Port"=dword:00000050\r\n"File Skip"=dword:00000000\r\n"Over Write"=dword:00000001\r\n'
    printf '"Search Days"=dword:0000000e\r\n"Save Type"=dword:00000000\r\n"Csv FileName"="plumora.csv"\r\n'
    printf '"is Alarm"=dword:00000001\r\n"Alarm Time"=dword:00000005\r\n"Time Out"=dword:0000003c\r\n'
    printf '"DLL Weeks"=dword:00000002\r\n'
    for i in $(seq 0 47); do
      if [ "$i" -lt "$count" ]; then printf '"TV Area %d"=dword:00000001\r\n' "$i"
      else printf '"TV Area %d"=dword:00000000\r\n' "$i"; fi
    done
    printf '"Show TV Area"=dword:0000000c\r\n'
    for i in 0 1 2 3 4 5; do printf '"Col Width %d"=hex:00,00,00,00,00,00,31,40\r\n' "$i"; done
    printf '"Auto DLL Days"=dword:00000004\r\n"Auto DLL Time"=hex:ab,aa,aa,aa,aa,aa,ee,3f\r\n'
    printf '"No DLL"=dword:%08x\r\n' "$nodll"
  } > "$XDG_CONFIG_HOME/plumora/registry.reg"
}
