#!/bin/sh
# Every link of the Markdown files in an unpacked package leads to a file of
# the package: a relative link (its "#..." part aside) is resolved from the
# folder of the file it stands in; addresses (scheme://, mailto:) and links
# within the page (#...) are not files. Prints each broken link as
# "FILE: LINK" and exits 1 when there is one.
#   zip_links.sh UNPACKED_DIR
set -u
root=$1
broken=0
for md in $(cd "$root" && find . -name '*.md' | sort); do
    dir=$(dirname "$md")
    for link in $(grep -o '\]([^) ]*)' "$root/$md" | sed 's/^](//; s/)$//'); do
        case $link in
            *://* | mailto:* | '#'*) continue ;;
        esac
        target=${link%%#*}
        if [ ! -e "$root/$dir/$target" ]; then
            echo "$md: $link"
            broken=1
        fi
    done
done
[ "$broken" -eq 0 ] && echo "every link of the package's pages leads to a file of the package"
exit "$broken"
