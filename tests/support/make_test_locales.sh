#!/bin/sh
# Generates the locales the tests of dates and numbers use (German and
# British English, UTF-8) when the system lacks them. Needs root and the
# locales package's data; otherwise it says what is missing and succeeds,
# and the tests that need a missing locale skip themselves.
missing=
for name in de_DE en_GB; do
    locale -a 2>/dev/null | grep -qix "$name.utf-\?8" || missing="$missing $name"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v localedef >/dev/null || [ ! -d /usr/share/i18n/locales ]; then
    echo "locales$missing missing: run as root with the locales package installed to generate them" >&2
    exit 0
fi
for name in $missing; do
    localedef -i "$name" -f UTF-8 "$name.UTF-8" || exit 1
done
