# Shared by the terminal_*_e2e.sh scenarios: runs the program in a tmux pane
# of a private tmux server and looks at the pane afterwards.
#
#   source "$2/tests/e2e/terminal_lib.sh" "$1"
#   start_run NAME ROWS '2>err.txt'   # the program in a pane of 80 x ROWS
#   start_run NAME ROWS '' 'ulimit -f 0;' 'read -r line; echo "$line" > got'
#                                     # with commands before it (in its own
#                                     # shell) and after it (in the pane's)
#   wait_for_text NAME 'Confirma'     # until the pane shows it
#   keys NAME Enter x                 # tmux send-keys
#   wait_for_end NAME                 # until the program has ended
#   expect_row NAME 9 'Confirma <ENTER>. Cancela <ALT+C>.x'
#
# Every run starts in a directory of its own under a temporary folder with no
# tables in it, so a run that gets past the confirmations ends with the
# installation notice.

E2E_BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
E2E_WORK=$(mktemp -d)
E2E_SOCKET="koviltra_e2e_$$"
E2E_FAILED=0
printf 'set -g status off\nset -g history-limit 0\n' > "$E2E_WORK/tmux.conf"

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

[ -x "$E2E_BIN" ] || { echo "program not found: $1"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }

tm() { tmux -L "$E2E_SOCKET" -u -f "$E2E_WORK/tmux.conf" "$@"; }

fail() {
  echo "FAIL: $*"
  E2E_FAILED=1
}

# start_run NAME ROWS REDIRECTIONS [SETUP [AFTER]]: runs the program in the
# pane NAME with the redirections given, noting the terminal modes before and
# after, its process id and its exit status. SETUP runs in the program's own
# shell just before it (limits), AFTER in the pane's shell once its exit
# status is noted.
start_run() {
  local name=$1 rows=$2 redirect=${3:-} setup=${4:-} after=${5:-}
  local dir="$E2E_WORK/$name"
  mkdir -p "$dir"
  cat > "$dir/run.sh" <<EOF
cd "$dir"
stty -g > before
sh -c 'echo \$\$ > pid; $setup exec "$E2E_BIN" $redirect'
echo \$? > rc.tmp
stty -g > after
mv rc.tmp rc
$after
exec sleep 600
EOF
  tm new-session -d -x 80 -y "$rows" -s "$name" "sh $dir/run.sh"
  e2e_wait 100 "[ -s '$dir/pid' ]" || fail "$name: the program did not start"
}

e2e_wait() {  # e2e_wait TENTHS CONDITION
  local i
  for ((i = 0; i < $1; i++)); do
    eval "$2" && return 0
    sleep 0.1
  done
  return 1
}

screen_of() { tm capture-pane -p -t "$1:"; }
colours_of() { tm capture-pane -p -e -t "$1:"; }
row_of() { screen_of "$1" | sed -n "$(($2 + 1))p"; }
pane_flag() { tm display -p -t "$1:" "#{$2}"; }
pid_of() { cat "$E2E_WORK/$1/pid"; }
file_of() { echo "$E2E_WORK/$1/$2"; }
keys() { local name=$1; shift; tm send-keys -t "$name:" "$@"; }

wait_for_text() {
  e2e_wait "${3:-100}" "screen_of '$1' | grep -qF -- '$2'" || {
    fail "$1: '$2' never appeared"
    screen_of "$1"
    return 1
  }
}

wait_for_end() {
  e2e_wait "${2:-100}" "[ -e '$E2E_WORK/$1/rc' ]" || {
    fail "$1: the program did not end"
    screen_of "$1"
    return 1
  }
}

expect_eq() {  # expect_eq WHAT ACTUAL EXPECTED
  [ "$2" == "$3" ] || fail "$1: got '$2', expected '$3'"
}

expect_row() {
  expect_eq "$1 row $2" "$(row_of "$1" "$2")" "$3"
}

expect_exit() {
  expect_eq "$1 exit status" "$(cat "$E2E_WORK/$1/rc" 2>/dev/null)" "$2"
}

# The terminal's modes after the run are those found before it: line
# discipline (stty), mouse reporting off, cursor visible.
expect_modes_restored() {
  local dir="$E2E_WORK/$1"
  if ! cmp -s "$dir/before" "$dir/after"; then
    fail "$1: terminal modes differ after the run: $(cat "$dir/before") / $(cat "$dir/after")"
  fi
  local flag
  for flag in mouse_standard_flag mouse_button_flag mouse_sgr_flag mouse_any_flag alternate_on; do
    expect_eq "$1 $flag after the run" "$(pane_flag "$1" "$flag")" 0
  done
  expect_eq "$1 cursor visible after the run" "$(pane_flag "$1" cursor_flag)" 1
}

# Foreground and background colour of the cell at ROW, COLUMN as SGR numbers
# ("37 40"), read from the pane's contents with their attributes.
colour_at() {
  colours_of "$1" | python3 -c '
import re, sys
row, col = int(sys.argv[1]), int(sys.argv[2])
fg, bg = "39", "49"
for r, line in enumerate(sys.stdin.read().split("\n")):
    c = 0
    for piece in re.split(r"(\x1b\[[0-9;]*m)", line):
        if piece.startswith("\x1b["):
            params = piece[2:-1].split(";") if piece[2:-1] else ["0"]
            for p in params:
                n = int(p or 0)
                if n == 0: fg, bg = "39", "49"
                elif 30 <= n <= 37 or 90 <= n <= 97 or n == 39: fg = str(n)
                elif 40 <= n <= 47 or 100 <= n <= 107 or n == 49: bg = str(n)
            continue
        for ch in piece:
            if r == row and c == col:
                print(fg, bg); sys.exit(0)
            c += 1
print("none")
' "$2" "$3"
}

finish() {
  if [ "$E2E_FAILED" -ne 0 ]; then
    echo "FAILED"
    exit 1
  fi
  echo "passed"
}
