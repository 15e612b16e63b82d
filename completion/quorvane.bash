# bash completion for quorvane: file names for the first two arguments,
# the log and the text file, whatever they look like; after them the
# option letters, each behind the delimiter the word starts with (/, or -).
_quorvane()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -le 2 ]; then
        # one name a line, so that names with spaces stay whole; bash then
        # quotes them and marks folders with a slash
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    local d=/
    case $cur in -*) d=- ;; esac
    COMPREPLY=($(compgen -W "${d}a ${d}i ${d}o ${d}c ${d}p ${d}s ${d}h" -- "$cur"))
}
complete -F _quorvane quorvane
