// Keeps the support library non-empty when no shared fixture exists yet.
