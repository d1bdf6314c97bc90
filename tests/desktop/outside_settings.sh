# Nothing from outside changes what the program captures or where it runs: Qt's scaling variables
# and Qt's own command-line options, given to it as a user's environment or a launcher might, leave
# the toolbar at its size and a 100 x 100 drag a 100 x 100 block of the screen's own pixels.
source "$(dirname "$0")/lib.sh"

show_pattern
cases=(
    "QT_SCALE_FACTOR=2|-platform offscreen"
    "QT_SCREEN_SCALE_FACTORS=2 QT_ENABLE_HIGHDPI_SCALING=1|-display :4999"
    "QT_SCALE_FACTOR=1.5 QT_FONT_DPI=240|-reverse -style fusion"
)
for case in "${cases[@]}"; do
    IFS='|' read -r settings arguments <<<"$case"
    # shellcheck disable=SC2086 # the settings and arguments are lists of words
    env $settings "$MORVANE" $arguments 2>"$morvane_stderr" &
    morvane_pid=$!
    toolbar=$(wait_window "$TOOLBAR_TITLE" 10) || fail "$case: no toolbar window appeared"
    read -r _ _ w h < <(client_geometry "$toolbar")
    expect_eq "${w}x${h}" 222x34 "$case: the toolbar's client area"
    capture 300 200 400 300
    expect_block "$preview" 300 200 100 100 "$case: a 100 x 100 drag"
    key "$toolbar" q
    expect_exit 0
done
