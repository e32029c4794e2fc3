#!/usr/bin/env bash
# tools/check-coroutines.sh over small made-up files: a conditional inside a statement that
# awaits is named with its line; one in a statement of its own, or in a comment or string of an
# awaiting statement, is not.
#
#   check_coroutines_test.sh <source folder>
set -uo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
check="$1/tools/check-coroutines.sh"
failures=0

mkdir -p "$scratch/good" "$scratch/bad"
cat >"$scratch/good/a.cpp" <<'CPP'
QCoro::Task<> f(std::shared_ptr<const Value> p)
{
    Value v = p ? *p : Value();  // chosen first
    co_await put(std::move(v));  // a ? b : c in a comment
    co_await say(QStringLiteral("真的 ? 是 : 否"));
    const int n = co_await count();
    co_return n > 0 ? n : 0;
}
CPP
cat >"$scratch/bad/b.cpp" <<'CPP'
QCoro::Task<> g(std::shared_ptr<const Value> p)
{
    co_await put(key,
                 p ? *p : Value());
}
CPP

if ! out="$(bash "$check" "$scratch/good" 2>&1)"; then
  echo "FAIL: a file without a conditional in an awaiting statement was refused:"; echo "$out"
  failures=$((failures + 1))
fi
if out="$(bash "$check" "$scratch/bad" 2>&1)"; then
  echo "FAIL: a conditional in an awaiting statement passed"; failures=$((failures + 1))
elif ! grep -q "b.cpp:3: " <<<"$out"; then
  echo "FAIL: the report does not name the file and line:"; echo "$out"; failures=$((failures + 1))
fi

((failures == 0)) && echo "check-coroutines.sh: all checks passed"
((failures == 0))
