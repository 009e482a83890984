#!/bin/sh
# The duplicates goal: none missed and none false on a generated tree of a
# few hundred small real audio files (bench/make_duplicates_tree.py) with
# planted exact copies, re-encodes, tag variants and look-alikes. Runs
# melvanta-list -r --types=audio --format=report over it, reads the JSON block
# of the page and compares its duplicate groups with the planted truth:
# prints every missed and every false group and exits 1 on any.
# Environment as for bench/run.sh.
set -eu
. "$(dirname "$0")/common.sh"

need_packages ffmpeg python3-mutagen
build_targets melvanta-list
# Debian's own Python, which holds apt's mutagen.
py=/usr/bin/python3
tree=$work/duplicates
"$py" "$src/bench/make_duplicates_tree.py" "$tree" "$work/duplicates.truth.json"
out=$work/duplicates-report
rm -f "$out.html"
"$list" -r -q --types=audio --format=report "$tree" "$out"
echo "cores: $(nproc)"
"$py" - "$out.html" "$work/duplicates.truth.json" <<'EOF'
import html.parser
import json
import sys

class Block(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.inside = False
        self.text = None
    def handle_starttag(self, tag, attrs):
        self.inside = tag == "script" and ("id", "catalogue") in attrs
        if self.inside:
            self.text = ""
    def handle_endtag(self, tag):
        self.inside = False
    def handle_data(self, data):
        if self.inside:
            self.text += data

page = Block()
page.feed(open(sys.argv[1], encoding="utf-8").read())
report = json.loads(page.text)
truth = json.load(open(sys.argv[2], encoding="utf-8"))
files, strings = report["files"], report["strings"]
def path(i):
    text = lambda column: "" if files[column][i] is None else strings[files[column][i]]
    return text("folder") + text("name")

found = {(g["kind"], frozenset(path(i) for i in g["files"])) for g in report["duplicates"]}
planted = {(g["kind"], frozenset(g["files"])): g["why"] for g in truth["groups"]}
missed = [key for key in planted if key not in found]
false = [key for key in found if key not in planted]
show = lambda key: f"{key[0]}: " + ", ".join(sorted(key[1]))
for key in missed:
    print(f"missed ({planted[key]}) {show(key)}")
for key in false:
    print(f"false {show(key)}")
kinds = sorted({kind for kind, _ in planted})
counts = lambda groups, kind: sum(1 for k, _ in groups if k == kind)
print(f"files: {files['count']} listed, {truth['files']} made; look-alikes planted: {len(truth['lookalikes'])}")
for kind in kinds:
    print(f"{kind}: planted {counts(planted, kind)}, found {counts(found, kind)}, "
          f"missed {counts(missed, kind)}, false {counts(false, kind)}")
if files["count"] != truth["files"]:
    print("not every file was listed")
    sys.exit(1)
sys.exit(1 if missed or false else 0)
EOF
