# Self-update and restart markers.
