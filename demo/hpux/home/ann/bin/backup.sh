#!/bin/sh
# backup.sh: copies the day's pay lists into a dated folder and keeps the last seven.
set -e
src=${1:-$HOME/paylists}
dest=$HOME/backup/$(date +%Y%m%d)
mkdir -p "$dest"
for f in "$src"/*.lst; do
    [ -f "$f" ] || continue
    cp -p "$f" "$dest/"
done
ls -1d "$HOME"/backup/* | sort | head -n -7 | while read -r old; do
    rm -rf "$old"
done
echo "backed up to $dest"
