#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build for a set time each (default 60 s; CI uses 15 s), as
# many at a time as there are processors.
# Each starts from seeds taken from the tests: the texts in fuzz/seeds/<program>/ and every
# string literal of the test sources listed below. A crash, a leak, a sanitizer report or an
# input that runs longer than 10 s stops the run with the input saved in the build folder.
set -euo pipefail
build=${1:-build-clang}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)

declare -A sources=(
    [fuzz_fieldtext]="utility/tests/FieldTextTest.cpp utility/tests/MsgFieldsTest.cpp"
    [fuzz_fieldfile]="utility/tests/FieldTextTest.cpp utility/tests/MsgFieldsTest.cpp"
    [fuzz_checker]="utility/tests/CompileExpTest.cpp"
    [fuzz_values]="platform/tests/ValueTest.cpp platform/tests/FormatTest.cpp platform/tests/DateTimeTest.cpp platform/tests/LegacyTextTest.cpp"
    [fuzz_expr_design]="expr/tests/*.cpp expr/functions/tests/*.cpp"
    [fuzz_expr_print]="expr/tests/*.cpp expr/functions/tests/*.cpp"
    [fuzz_report]="print/tests/engine/*.cpp"
    [fuzz_preview]="print/tests/engine/*.cpp print/tests/control/*.cpp"
    [fuzz_design]="designer/tests/*.cpp"
    [fuzz_design_file]="designer/tests/*.cpp host/tests/ReportFileTest.cpp"
    [fuzz_connstr]="platform/tests/IniFileTest.cpp driver/tests/ConnectionTest.cpp driver/tests/CatalogueTest.cpp"
    [fuzz_sqlcheck]="platform/tests/SqlRowSourceTest.cpp platform/tests/SqlRowSourcePgTest.cpp platform/tests/SqlRowSourceOdbcTest.cpp driver/tests/CatalogueTest.cpp"
    [fuzz_sqliteload]="platform/tests/SqlRowSourceTest.cpp platform/tests/SqliteLoadProcessTest.cpp platform/tests/SqliteChains.h"
    [fuzz_picture]="platform/tests/CanvasTest.cpp model/tests/*.cpp"
)

# Writes each string literal of the files (escapes resolved) into the folder, one per file.
seed_literals() {
    local out=$1; shift
    python3 - "$out" "$@" <<'PY'
import hashlib, os, re, sys, warnings
# A test's regular expressions hold escapes C++ knows and Python's decoder does not ("\\s"): it
# keeps them as they are, and its warning for each is noise in the run's log.
warnings.simplefilter('ignore', DeprecationWarning)
out = sys.argv[1]
literal = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
for path in sys.argv[2:]:
    if not os.path.isfile(path):
        continue
    text = open(path, encoding='utf-8', errors='replace').read()
    for m in literal.finditer(text):
        raw = m.group(1)
        try:
            value = raw.encode('latin-1', 'backslashreplace').decode('unicode_escape').encode('latin-1')
        except Exception:
            value = raw.encode('utf-8')
        try:
            value = value.decode('utf-8').encode('utf-8')
        except UnicodeDecodeError:
            value = raw.encode('utf-8')
        if value:
            name = hashlib.sha1(value).hexdigest()[:16]
            with open(os.path.join(out, name), 'wb') as f:
                f.write(value)
PY
}

# One program: seeds, then its run; the outcome goes to the run's log and a line for the summary.
run_one() {
    local program=$1 name corpus
    name=$(basename "$program")
    corpus="$build/fuzz-corpus/$name"
    mkdir -p "$corpus" "$build/fuzz-crashes"
    [ -d "$root/fuzz/seeds/$name" ] && cp -r "$root/fuzz/seeds/$name/." "$corpus/"
    # shellcheck disable=SC2086
    (cd "$root" && seed_literals "$corpus" ${sources[$name]:-})
    {
        echo "== $name: $(ls "$corpus" | wc -l) seeds, ${seconds} s"
        if ! QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp" "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=8192 -print_final_stats=0 -artifact_prefix="$build/fuzz-crashes/$name-" \
            "$corpus" > "$build/fuzz-$name.log" 2>&1; then
            echo "FAILED: $name (log: $build/fuzz-$name.log)"
            grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$build/fuzz-$name.log" | head -20
            return 1
        fi
        grep -E '^#[0-9]+.*DONE' "$build/fuzz-$name.log" | tail -1 || true
    } > "$build/fuzz-$name.summary"
}

# As many programs at once as there are processors to run them on (each is one process), within
# a CPU quota.
jobs=$("$root/scripts/jobs.sh")
status=0
names=()
for program in "$build"/fuzz/fuzz_*; do
    [ -x "$program" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || status=1
    done
    run_one "$program" &
    names+=("$(basename "$program")")
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
    wait -n || status=1
done
for name in "${names[@]}"; do
    cat "$build/fuzz-$name.summary" 2>/dev/null || echo "FAILED: $name (no summary)"
done
exit $status
