# The account store and its operations.
