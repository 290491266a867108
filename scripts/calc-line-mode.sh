#!/usr/bin/env bash
# Sets up a LibreOffice Calc profile for OrvDesk's line mode: Alt+I inserts rows above the
# cursor, so that Esc, Alt+I, R, Home, Ctrl+V, Down inserts a row and pastes the line into it
# (see docs/insertion.md). The binding is contrib/calc/line-mode-keys.xcu.
#
#   scripts/calc-line-mode.sh [--remove] [PROFILE]
#
# PROFILE is the folder that holds the profile's user/ folder: by default
# ${XDG_CONFIG_HOME:-~/.config}/libreoffice/4, the one Calc uses when started normally; for an
# office started with -env:UserInstallation=file:///some/dir it is /some/dir.
#
# The binding is added to the profile's user/registrymodifications.xcu and nothing else in it
# changes; the file as it was is kept once as registrymodifications.xcu.before-orvdesk. An
# Alt+I the user has already bound to something else in Calc is left alone (the script fails).
# Running it again changes nothing; --remove takes the binding out again. The office writes
# that file back when it ends, so it must not run on the profile meanwhile.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
keys="$here/../contrib/calc/line-mode-keys.xcu"

remove=0
if [[ "${1:-}" == "--remove" ]]; then
  remove=1
  shift
fi
profile="${1:-${XDG_CONFIG_HOME:-$HOME/.config}/libreoffice/4}"

if [[ -e "$profile/user/.lock" ]]; then
  echo "calc-line-mode: the office runs on $profile (or ended without removing" \
       "user/.lock): close it first, it would write its settings over the change" >&2
  exit 1
fi
mkdir -p "$profile/user"

python3 - "$keys" "$profile/user/registrymodifications.xcu" "$remove" <<'EOF'
import os
import re
import shutil
import sys
import xml.etree.ElementTree as ET

keys, registry, remove = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
OOR = "{http://openoffice.org/2001/registry}"
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def bindings(root):
    """(path, key name, command, element) of every key binding item of a registry file."""
    for item in root.iter("item"):
        for node in item.findall("node"):
            value = node.find("prop[@{0}name='Command']/value".format(OOR))
            yield (item.get(OOR + "path"), node.get(OOR + "name"),
                   value.text if value is not None else None, item)


with open(keys, encoding="utf-8") as f:
    keys_text = f.read()
ours_text = re.search(r"<item .*?</item>", keys_text, re.S).group(0)
path, key, command, _ = next(bindings(ET.fromstring(keys_text)))


def say(text):
    print("calc-line-mode: " + text)


if not os.path.exists(registry):
    if remove:
        say("%s has no settings: nothing to remove" % registry)
        sys.exit(0)
    with open(registry + ".new", "w", encoding="utf-8") as f:
        f.write(keys_text)
    os.replace(registry + ".new", registry)
    say("wrote %s with Alt+I inserting rows in Calc" % registry)
    sys.exit(0)

with open(registry, encoding="utf-8") as f:
    text = f.read()
same = [(c, i) for p, k, c, i in bindings(ET.fromstring(text)) if p == path and k == key]

if remove:
    # The office writes one item a line.
    def ours(line):
        if not line.startswith("<item "):
            return False
        wrapped = '<oor:items xmlns:oor="%s">%s</oor:items>' % (OOR[1:-1], line)
        try:
            found = list(bindings(ET.fromstring(wrapped)))
        except ET.ParseError:
            return False
        return [(p, k, c) for p, k, c, _ in found] == [(path, key, command)]
    lines = text.splitlines(True)
    if not any(ours(line) for line in lines):
        say("%s has no Alt+I inserting rows in Calc: nothing to remove" % registry)
        sys.exit(0)
    text = "".join(line for line in lines if not ours(line))
elif any(c == command for c, _ in same):
    say("%s already has Alt+I inserting rows in Calc" % registry)
    sys.exit(0)
elif same:
    sys.stderr.write("calc-line-mode: Alt+I is already bound in Calc in %s (to %s): left as "
                     "it was\n" % (registry, same[0][0] or "nothing"))
    sys.exit(1)
else:
    end = text.rindex("</oor:items>")
    text = text[:end] + ours_text + "\n" + text[end:]

if not os.path.exists(registry + ".before-orvdesk"):
    shutil.copy2(registry, registry + ".before-orvdesk")
with open(registry + ".new", "w", encoding="utf-8") as f:
    f.write(text)
shutil.copymode(registry, registry + ".new")
os.replace(registry + ".new", registry)
say(("took Alt+I out of %s" if remove else "added Alt+I inserting rows in Calc to %s")
    % registry)
EOF
