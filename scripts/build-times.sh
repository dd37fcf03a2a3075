#!/usr/bin/env bash
# Measures how long the test build (Debug, ASan+UBSan, tests on) takes from
# scratch, so the cost per thousand lines can be followed as code grows.
# Usage: scripts/build-times.sh [options] [BUILD_DIR]
#   --cores LIST   pin configure and build to these cores (taskset -c LIST),
#                  default 0,1; "all" runs unpinned
#   --jobs N       parallel build jobs, default: number of cores pinned
#   --cache        use the compiler cache (default: CCACHE_DISABLE=1)
#   --report-only  do not build; report on the .ninja_log of BUILD_DIR
#   BUILD_DIR      default build-times (removed and configured afresh)
# Prints the build's wall and CPU time (user+sys), the time of the build
# steps per module and per kind (compile, moc, link, ...), and the lines of
# source and tests per module.
set -euo pipefail
cd "$(dirname "$0")/.."

CORES=0,1
JOBS=
CACHE=0
REPORT_ONLY=0
BUILD_DIR=build-times
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) CORES=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    --cache) CACHE=1; shift ;;
    --report-only) REPORT_ONLY=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) BUILD_DIR=$1; shift ;;
  esac
done

PIN=()
if [ "$CORES" != all ]; then
  PIN=(taskset -c "$CORES")
fi
if [ -z "$JOBS" ]; then
  JOBS=$("${PIN[@]}" nproc)
fi

# The same configuration and cache settings as scripts/test.sh.
source scripts/test-build-settings.sh
TIME_FILE=$BUILD_DIR/build-times.time
if [ "$REPORT_ONLY" -eq 0 ]; then
  if [ "$CACHE" -eq 0 ]; then
    export CCACHE_DISABLE=1
  fi
  rm -rf "$BUILD_DIR"
  "${PIN[@]}" cmake -S . -B "$BUILD_DIR" "${TEST_BUILD_CMAKE_ARGS[@]}" >/dev/null
  /usr/bin/time -v -o "$TIME_FILE" "${PIN[@]}" cmake --build "$BUILD_DIR" -j "$JOBS" >"$BUILD_DIR/build-times.log" 2>&1 || {
    tail -n 40 "$BUILD_DIR/build-times.log" >&2
    exit 1
  }
fi

# Module folders in the order of the top CMakeLists.txt, plus test_support.
MODULES=$(sed -n '/^set(TALMEX_MODULES/,/^)/p' CMakeLists.txt | sed '1d;$d' | tr -d ' ')
MODULES="$MODULES test_support bench"

/usr/bin/python3 - "$BUILD_DIR" "$TIME_FILE" "$JOBS" "$CORES" "$CACHE" $MODULES <<'EOF'
import os, re, subprocess, sys
build_dir, time_file, jobs, cores, cache = sys.argv[1:6]
modules = sys.argv[6:]

def lines_of(folder):
    files = subprocess.run(['git', 'ls-files', '--', folder], capture_output=True,
                           text=True, check=True).stdout.split()
    total = 0
    for f in files:
        if f.endswith(('.cpp', '.h')) and os.path.isfile(f):
            with open(f, 'rb') as fh:
                total += fh.read().count(b'\n')
    return total

# .ninja_log: start end mtime output command-hash. Keep the last record of
# each output; a command with several outputs (automoc) counts once.
steps, by_command = {}, {}
with open(os.path.join(build_dir, '.ninja_log')) as log:
    for line in log:
        if line.startswith('#'):
            continue
        start, end, _, out, cmd = line.rstrip('\n').split('\t')
        steps[out] = (int(end) - int(start)) / 1000.0
        by_command[(cmd, start, end)] = out
unique = set(by_command.values())

absolute_build_dir = os.path.abspath(build_dir) + '/'

def module_of(out):
    if out.startswith(absolute_build_dir):
        out = out[len(absolute_build_dir):]
    best = 'other'
    for m in modules:
        if (out == m or out.startswith(m + '/')) and len(m) > len(best if best != 'other' else ''):
            best = m
    return best

def kind_of(out):
    if '_autogen' in out and out.endswith('.o'):
        return 'compile moc'
    if '_autogen' in out or out.endswith('timestamp'):
        return 'automoc'
    if out.endswith('.o'):
        if '/tests/' in out or '_tests.dir' in out and '_unity/' not in out:
            return 'compile tests'
        if 'tests_helper' in out or 'crash_helper' in out:
            return 'compile test helpers'
        if '/fuzz/' in out:
            return 'compile fuzz'
        if '_unity/' in out:
            return 'compile unity ' + ('tests' if '_tests.dir' in out else 'src')
        return 'compile src'
    if out.endswith('.a'):
        return 'archive'
    if out.endswith(('.cpp', '.h')) or 'qrc_' in out:
        return 'rcc/generate'
    return 'link'

per_module, per_kind, count = {}, {}, {}
for out in unique:
    t = steps[out]
    m, k = module_of(out), kind_of(out)
    per_module[m] = per_module.get(m, 0) + t
    per_kind[k] = per_kind.get(k, 0) + t
    count[k] = count.get(k, 0) + 1
step_total = sum(steps[o] for o in unique)

wall = cpu = None
if os.path.exists(time_file):
    text = open(time_file).read()
    user = float(re.search(r'User time \(seconds\): ([\d.]+)', text).group(1))
    sys_t = float(re.search(r'System time \(seconds\): ([\d.]+)', text).group(1))
    cpu = user + sys_t
    el = re.search(r'Elapsed \(wall clock\) time.*: ([\d:.]+)', text).group(1).split(':')
    wall = sum(float(x) * 60 ** i for i, x in enumerate(reversed(el)))

loc = {m: lines_of(m) for m in modules}
total_loc = sum(loc.values())
print(f'build dir {build_dir}, cores {cores}, -j{jobs}, cache {"on" if cache == "1" else "off"}')
if wall is not None:
    print(f'build wall {wall:.1f} s, cpu (user+sys) {cpu:.1f} s, {len(unique)} steps')
    print(f'lines {total_loc}, wall per 1000 lines {wall / total_loc * 1000:.2f} s, '
          f'cpu per 1000 lines {cpu / total_loc * 1000:.2f} s')
print(f'\n{"module":42} {"step s":>8} {"share":>6} {"lines":>7} {"s/kloc":>7}')
for m in modules + ['other']:
    if m not in per_module and not loc.get(m):
        continue
    t = per_module.get(m, 0)
    l = loc.get(m, 0)
    per = f'{t / l * 1000:7.1f}' if l else '      -'
    print(f'{m:42} {t:8.1f} {t / step_total * 100:5.1f}% {l:7} {per}')
print(f'{"all steps":42} {step_total:8.1f}')
print(f'\n{"kind of step":42} {"step s":>8} {"share":>6} {"count":>7}')
for k in sorted(per_kind, key=lambda k: -per_kind[k]):
    print(f'{k:42} {per_kind[k]:8.1f} {per_kind[k] / step_total * 100:5.1f}% {count[k]:7}')
slow = sorted(unique, key=lambda o: -steps[o])[:15]
print('\nslowest steps')
for o in slow:
    print(f'{steps[o]:8.1f}  {o}')
EOF
