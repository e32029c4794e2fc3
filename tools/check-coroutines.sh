#!/usr/bin/env bash
# Fails, naming file and line, where a statement that awaits (co_await) holds a conditional
# expression (`a ? b : c`).
#
# GCC 12 compiles such a statement wrongly when the conditional yields an object, a copy or a
# temporary: it builds the object from the operand that was not chosen (with `p ? *p : T()` and a
# null p, it copies *p and crashes). clang compiles it as written, so only a GCC tree shows the
# fault, and only where a test happens to take the other branch. The chosen value goes into a
# variable of its own, in a statement before the one that awaits.
#
#   check-coroutines.sh <folder> ...     (CTest runs it over the tree as coroutine_operands)
set -euo pipefail
if (($# == 0)); then
  echo "usage: $0 <folder> ..." >&2
  exit 2
fi
find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 perl -e '
  my $found = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    local $/;
    my $text = <$in>;
    close $in;
    # Comments, character and string literals (raw strings included) say nothing about the
    # code: blanked out, keeping their line breaks so that line numbers stay right.
    $text =~ s{(R"([^(\s]*)\(.*?\)\2"|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27|//[^\n]*|/\*.*?\*/)}{
      my $t = $1; $t =~ s/[^\n]/ /g; $t }gse;
    while ($text =~ /\bco_await\b/g) {
      my $at = pos($text);
      # The statement around the await: back to the last ; { } and on to the next ;
      my $start = rindex(substr($text, 0, $at), ";");
      for my $c ("{", "}") {
        my $s = rindex(substr($text, 0, $at), $c);
        $start = $s if $s > $start;
      }
      my $end = index($text, ";", $at);
      $end = length($text) if $end < 0;
      my $statement = substr($text, $start + 1, $end - $start);
      if ($statement =~ /[^?:]\?[^?:.]/) {
        my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
        (my $shown = $statement) =~ s/\s+/ /g;
        $shown =~ s/^ //;
        print "$file:$line: a conditional expression in a statement that awaits: $shown\n";
        $found = 1;
      }
      pos($text) = $end < length($text) ? $end : length($text);
    }
  }
  exit $found;
' || {
  echo "Give the chosen value a variable of its own before the statement that awaits (see $0)."
  exit 1
}
