#!/usr/bin/env bash
# On-demand soak of workspace sync over a real file-sync tool; not part of the test suite. Two Syncthing
# instances (Debian's `syncthing`) on loopback keep two folders equal; two application processes
# (bench-sync-soak-app: the application's own notes and workspace sync models, each on a data folder of its
# own) edit, add, trash and purge notes in their folder, and are killed with SIGKILL now and then and
# started again. At the end both run until the folders are equal; the script checks that both computers
# hold the same notes, that the last saved write of every note is there (possibly as a conflict copy), and
# that no note purged last came back, and prints its figures.
#
# With --stop-before-key the two computers each make an account of their copy before Syncthing brings them
# together, B's name sorting first, so the folder keeps B's and A is asked for its key; B writes a few notes,
# then stops using the folder before anyone copied its key. A must go on under its own account, asked
# nothing more, with nothing pending; then B chooses the folder again, is asked for A's key, enters it, and
# both end with every note (no kills in this case).
#
#   bench/sync-soak.sh [--ops N] [--kills N] [--build DIR] [--keep] [--stop-before-key]
#     --ops    operations per computer (default 300)     --kills  kills in all (default 8)
#     --build  the build folder with bench-sync-soak-app (default build-release)
#     --keep   leave the soak folder in /tmp for a look
# Every address is on 127.0.0.1; Syncthing's global discovery, relays, NAT traversal and local announcements
# are off, and the script stops the processes it started.
set -euo pipefail
cd "$(dirname "$0")/.."

ops=300
kills=8
build=build-release
keep=0
stop_before_key=0
while [ $# -gt 0 ]; do
  case "$1" in
  --stop-before-key) stop_before_key=1; shift ;;
  --ops) ops=$2; shift 2 ;;
  --kills) kills=$2; shift 2 ;;
  --build) build=$2; shift 2 ;;
  --keep) keep=1; shift ;;
  *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

command -v syncthing >/dev/null || { echo "syncthing is missing: apt-get install syncthing" >&2; exit 2; }
app="$PWD/$build/bin/bench-sync-soak-app"
[ -x "$app" ] || cmake --build "$build" --target bench-sync-soak-app
root=$(mktemp -d /tmp/orvane-sync-soak-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$keep" = 0 ]; then rm -rf "$root"; else echo "kept $root"; fi
}
trap cleanup EXIT

base=$((21000 + RANDOM % 8000))
apikey=soak$RANDOM$RANDOM
for side in a b; do
  mkdir -p "$root/$side" "$root/folder-$side"
  syncthing -generate="$root/st-$side" >/dev/null
  : >"$root/folder-$side/.stfolder" 2>/dev/null || mkdir -p "$root/folder-$side/.stfolder"
  # The tools' temporary files and markers stay out of the sync.
  printf '(?d).*\n' >"$root/folder-$side/.stignore"
done
if [ "$stop_before_key" = 1 ]; then
  # Each makes an account of its still-empty copy; B's is made again until its name sorts first.
  account_of() { basename "$(ls "$1"/accounts/_*.json | head -1)" .json; }
  key_a=$("$app" init "$root/a" "$root/folder-a")
  while :; do
    "$app" init "$root/b" "$root/folder-b" >/dev/null
    [[ "$(account_of "$root/folder-b")" < "$(account_of "$root/folder-a")" ]] && break
    rm -rf "$root/b" "$root/folder-b/accounts" "$root/folder-b/computers"
    mkdir -p "$root/b"
  done
  echo "accounts: A $(account_of "$root/folder-a"), B $(account_of "$root/folder-b") (kept)"
fi
id_a=$(syncthing -home="$root/st-a" -device-id)
id_b=$(syncthing -home="$root/st-b" -device-id)
python3 - "$root" "$base" "$apikey" "$id_a" "$id_b" <<'EOF'
import sys, xml.etree.ElementTree as ET
root, base, key, ida, idb = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
ports = {"a": base, "b": base + 1}
gui = {"a": base + 2, "b": base + 3}
ids = {"a": ida, "b": idb}
for side, other in (("a", "b"), ("b", "a")):
    path = f"{root}/st-{side}/config.xml"
    tree = ET.parse(path)
    cfg = tree.getroot()
    for folder in cfg.findall("folder"):
        cfg.remove(folder)
    for device in cfg.findall("device"):
        cfg.remove(device)
    folder = ET.SubElement(cfg, "folder", id="orvane", label="orvane", path=f"{root}/folder-{side}", type="sendreceive",
                           rescanIntervalS="10", fsWatcherEnabled="true", fsWatcherDelayS="1", ignorePerms="false", autoNormalize="true")
    for s in ("a", "b"):
        ET.SubElement(folder, "device", id=ids[s])
    ET.SubElement(folder, "minDiskFree", unit="%").text = "0"
    for s in ("a", "b"):
        device = ET.SubElement(cfg, "device", id=ids[s], name=f"soak-{s}", compression="metadata", introducer="false")
        ET.SubElement(device, "address").text = f"tcp://127.0.0.1:{ports[s]}"
    g = cfg.find("gui")
    g.set("enabled", "true")
    g.find("address").text = f"127.0.0.1:{gui[side]}"
    k = g.find("apikey")
    if k is None:
        k = ET.SubElement(g, "apikey")
    k.text = key
    o = cfg.find("options")
    def opt(name, value):
        e = o.find(name)
        if e is None:
            e = ET.SubElement(o, name)
        e.text = value
    for e in o.findall("listenAddress"):
        o.remove(e)
    ET.SubElement(o, "listenAddress").text = f"tcp://127.0.0.1:{ports[side]}"
    opt("globalAnnounceEnabled", "false")
    opt("localAnnounceEnabled", "false")
    opt("relaysEnabled", "false")
    opt("natEnabled", "false")
    opt("urAccepted", "-1")
    opt("autoUpgradeIntervalH", "0")
    opt("crashReportingEnabled", "false")
    opt("startBrowser", "false")
    tree.write(path)
EOF
for side in a b; do
  STNODEFAULTFOLDER=1 syncthing -home="$root/st-$side" -no-browser -no-restart -logflags=0 >"$root/st-$side.log" 2>&1 &
  pids+=($!)
done
rest() { # side, path
  local port=$((base + 2)); [ "$1" = b ] && port=$((base + 3))
  curl -s -m 5 -H "X-API-Key: $apikey" "http://127.0.0.1:$port$2"
}
for side in a b; do
  for _ in $(seq 1 60); do rest "$side" /rest/system/ping | grep -q pong && break; sleep 1; done
done

start=$(date +%s)
for side in a b; do cp -r tools/devtools/Fixtures/Sample "$root/Sample-$side"; done
if [ "$stop_before_key" = 0 ]; then
  key=$("$app" init "$root/a" "$root/folder-a")
  # The second computer joins once Syncthing has brought the account (or its key writes the same file first).
  for _ in $(seq 1 60); do compgen -G "$root/folder-b/accounts/_*.json" >/dev/null && break; sleep 1; done
  "$app" join "$root/b" "$root/folder-b" "$key" >/dev/null
fi

declare -A running
declare -A wanted=([a]=$ops [b]=$ops)
launch() { # side
  SOAK_PROJECT="$root/Sample-$1/Sample.xcodeproj" "$app" run "$root/$1" "$root/folder-$1" "$1" "${wanted[$1]}" >>"$root/app-$1.log" 2>&1 &
  running[$1]=$!
  pids+=($!)
}
done_count() { grep -c ' saved ' "$root/$1/ops.log" 2>/dev/null || echo 0; }
# Waits up to $2 s for the computer's status ("key" or "asked") to be $3: the seconds it took, or "never".
await_status() { # side, seconds, status
  local t
  for t in $(seq 1 "$2"); do
    [ "$("$app" status "$root/$1" "$root/folder-$1")" = "$3" ] && { echo "$t"; return 0; }
    sleep 1
  done
  echo never
  return 1
}
# Quits the computer's run (in this shell, which waits for it) and keeps its last line ("final N pending P
# asked yes|no issue …") in $last_final.
quit_run() { # side
  touch "$root/$1/quit"
  wait "${running[$1]}" || true
  rm -f "$root/$1/quit"
  last_final=$(grep '^final ' "$root/app-$1.log" | tail -1)
}
# Until neither folder changes anything for 20 s.
await_quiet() {
  local last="" stable=0 now
  for _ in $(seq 1 600); do
    sleep 2
    now=$( (cd "$root/folder-a" && find zones computers accounts -type f ! -name '.*' -printf '%p %s %T@\n' 2>/dev/null | sort; cd "$root/folder-b" && find zones computers accounts -type f ! -name '.*' -printf '%p %s %T@\n' 2>/dev/null | sort) | md5sum || true)
    if [ "$now" = "$last" ]; then stable=$((stable + 2)); else stable=0; fi
    last=$now
    [ "$stable" -ge 20 ] && break
  done
}
stop_verdict=ok
if [ "$stop_before_key" = 1 ]; then
  wanted[b]=$((ops / 4 + 1))
  launch a
  launch b
  asked=$(await_status a 180 asked) || stop_verdict=MISSED
  echo "A asked for B's key after ${asked} s"
  for _ in $(seq 1 600); do [ "$(done_count b)" -ge "${wanted[b]}" ] && break; sleep 1; done
  # B stops using the folder before anyone copied its key.
  quit_run b
  echo "B at its stop: $last_final"
  "$app" leave "$root/b" "$root/folder-b" >/dev/null
  went=$(await_status a 180 key) || stop_verdict=MISSED
  echo "A goes on under its own account ${went} s after B left"
  for _ in $(seq 1 1200); do [ "$(done_count a)" -ge "$ops" ] && break; sleep 1; done
  await_quiet
  quit_run a
  echo "A alone at the end: $last_final"
  [[ "$last_final" == *" pending 0 asked no issue none" ]] || stop_verdict=MISSED
  # B comes back: asked for A's key once A's files say the folder is A's, it enters it.
  echo "B chooses the folder again: $("$app" rejoin "$root/b" "$root/folder-b")"
  back=$(await_status b 180 asked) || stop_verdict=MISSED
  echo "B asked for A's key after ${back} s"
  "$app" join "$root/b" "$root/folder-b" "$key_a" >/dev/null
  kills=0
fi
launch a
launch b
killed=0
while [ "$killed" -lt "$kills" ]; do
  sleep $((3 + RANDOM % 8))
  side=$([ $((RANDOM % 2)) = 0 ] && echo a || echo b)
  if [ "$(done_count $side)" -ge "$ops" ]; then
    [ "$(done_count a)" -ge "$ops" ] && [ "$(done_count b)" -ge "$ops" ] && break
    continue
  fi
  kill -9 "${running[$side]}" 2>/dev/null || true
  wait "${running[$side]}" 2>/dev/null || true
  killed=$((killed + 1))
  launch "$side"
done
for _ in $(seq 1 1200); do
  [ "$(done_count a)" -ge "${wanted[a]}" ] && [ "$(done_count b)" -ge "${wanted[b]}" ] && break
  sleep 1
done
ops_done=$(($(date +%s) - start))
# Let both sync until neither changes anything for 20 s and Syncthing has both folders complete.
await_quiet
for side in a b; do
  quit_run "$side"
  echo "$side at the end: $last_final"
  [ "$stop_before_key" = 0 ] || [[ "$last_final" == *" pending 0 asked no issue none" ]] || stop_verdict=MISSED
done
[ "$stop_before_key" = 0 ] || echo "stop before key: converged, nothing pending, no computer left asking: $stop_verdict"
total=$(($(date +%s) - start))
record_files=$(find "$root/folder-a/zones" -type f ! -name '.*' | wc -l)
clash_files=$(find "$root/folder-a/zones" "$root/folder-b/zones" -name '*sync-conflict*' | wc -l)

python3 - "$root" "$ops" "$killed" "$ops_done" "$total" "$record_files" "$clash_files" <<'EOF'
import sys
root, ops, killed, opsdone, total, records, clashes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
def final(side):
    notes = {}
    with open(f"{root}/{side}/final.txt", encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            ident, deleted, rest = line.split(" ", 2)
            title, body = rest.split("|", 1)
            notes[ident] = (deleted == "1", title, body)
    return notes
a, b = final("a"), final("b")
ops_log = []
intents = []
saved_keys = set()
for side in ("a", "b"):
    with open(f"{root}/{side}/ops.log", encoding="utf-8") as f:
        for line in f:
            t, state, kind, ident, body = line.rstrip("\n").split(" ", 4)
            if state == "saved":
                ops_log.append((int(t), side, kind, ident, body))
                saved_keys.add((side, kind, body))
            else:
                intents.append((int(t), side, kind, ident, body))
intents.sort()
# The last write begun on each note, by anyone; it counts when it was saved (answered). A write killed
# between its save and its answer may be on disk or not, so a note whose last write is one is not judged.
last = {}
for op in intents:
    if op[2] != "add":
        last[op[3]] = op
bodies = {n[2] for n in a.values()}
judged = [op for op in last.values() if (op[1], op[2], op[4]) in saved_keys]
missing = [op for op in judged if op[2] in ("edit", "trash") and op[4] not in bodies]
adds = [op for op in ops_log if op[2] == "add"]
missing += [op for op in adds if op[4] not in bodies and not any(o[3] == op[3] and o[0] > op[0] for o in ops_log if o[2] != "add")
            and op[3] not in last]
returned = [op for op in judged if op[2] == "purge" and op[3] in a]
copies = sum(1 for n in a.values() if "Conflict copy" in n[1])
print(f"soak: {len(ops_log)} saved operations ({ops} per computer), {killed} kill -9, {opsdone} s of operations, {total} s in all")
print(f"notes at the end: {len(a)} on A, {len(b)} on B, {copies} conflict copies; record files {records}; Syncthing clash copies {clashes}")
print(f"converged: {'yes' if a == b else 'NO'}; notes judged {len(judged)} of {len(last)}; last saved writes missing: {len(missing)}; purged notes back: {len(returned)}")
for op in missing[:5]:
    print("  missing:", op)
for op in returned[:5]:
    print("  returned:", op)
sys.exit(0 if a == b and not missing and not returned else 1)
EOF
[ "$stop_verdict" = ok ]
