# Process tests of vexo-daemon.
